#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// What the effect expects of each channel type: the one data type it
// accepts, and how many components of each element the conversion reads.
struct ChannelLayout {
  std::uint32_t data_type = 0;
  std::int32_t components = 0;
  std::int32_t component_size = 0;  // bytes, from the data type
};

// Layout of `channel_type`; a type the effect never asks for has none
// (data type 0, which no chunk can match).
constexpr ChannelLayout channel_layout(std::uint32_t channel_type) {
  switch (channel_type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_DEPTH_AA:
    case LR_CHANNEL_COVERAGE:
      return {LR_DATA_FLOAT32, 1, 4};
    case LR_CHANNEL_TEXTURE_UV:
      return {LR_DATA_FLOAT32, 2, 4};
    case LR_CHANNEL_NORMALS:
      return {LR_DATA_FLOAT32, 3, 4};
    case LR_CHANNEL_OBJECT_ID:
      return {LR_DATA_UINT16, 1, 2};
    case LR_CHANNEL_BACKGROUND:
      return {LR_DATA_UINT8, 3, 1};
    case LR_CHANNEL_UNCLAMPED:
      return {LR_DATA_UINT8, 4, 1};
    case LR_CHANNEL_MATERIAL_ID:
      return {LR_DATA_UINT8, 1, 1};
    default:
      return {};
  }
}

}  // namespace lumenrake

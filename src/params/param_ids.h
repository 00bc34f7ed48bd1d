#pragma once

#include <cstdint>

namespace lumenrake {

// Parameter indices; each equals the parameter id given to the host.
enum : std::int32_t {
  kParamInput = 0,  // the input layer, supplied by the host
  kParamChannel = 1,
  kParamBlackPoint = 2,
  kParamWhitePoint = 3,
  kParamAntiAlias = 4,
  kParamClampOutput = 5,
  kParamInvert = 6,
};

inline constexpr int kParamCount = 7;

// Values of the channel popup: the chosen item's number, from 1.
enum : std::int32_t {
  kChannelDepth = 1,
  kChannelObjectId = 2,
  kChannelTextureUv = 3,
  kChannelNormals = 4,
  kChannelCoverage = 5,
  kChannelBackground = 6,
  kChannelUnclamped = 7,
  kChannelMaterialId = 8,
};

}  // namespace lumenrake

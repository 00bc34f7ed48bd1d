#pragma once

#include <array>
#include <cstdint>

#include "core/dictionary.h"
#include "lumenrake_host.h"

namespace lumenrake {

// How the readout shows an element: depth with its infinities, the
// components as integers or as reals, or a shared-exponent colour.
enum class ReadoutForm { Depth, Integers, Reals, SharedExponent };

// What the effect knows about one channel type. The render reads the
// popup value, the types and the layout; the readout the layout and the
// readout text and form.
struct ChannelDescriptor {
  std::int32_t popup = 0;           // LR_POPUP_*
  std::uint32_t channel_type = 0;   // LR_CHANNEL_*
  std::uint32_t anti_aliased = 0;   // the anti-aliased variant, or 0
  std::uint32_t data_type = 0;      // the one data type accepted
  std::int32_t components = 0;      // components the conversion reads
  std::int32_t component_size = 0;  // bytes, from the data type
  Str readout_text = Str::Depth;    // the readout's format
  ReadoutForm readout_form = ReadoutForm::Depth;
};

// One row per popup item, in popup order.
inline constexpr std::array<ChannelDescriptor, LR_POPUP_ITEM_COUNT> kChannels{{
    {.popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH,
     .anti_aliased = LR_CHANNEL_DEPTH_AA,
     .data_type = LR_DATA_FLOAT32,
     .components = 1,
     .component_size = 4,
     .readout_text = Str::Depth,
     .readout_form = ReadoutForm::Depth},
    {.popup = LR_POPUP_OBJECT_ID,
     .channel_type = LR_CHANNEL_OBJECT_ID,
     .data_type = LR_DATA_UINT16,
     .components = 1,
     .component_size = 2,
     .readout_text = Str::ObjectId,
     .readout_form = ReadoutForm::Integers},
    {.popup = LR_POPUP_TEXTURE_UV,
     .channel_type = LR_CHANNEL_TEXTURE_UV,
     .data_type = LR_DATA_FLOAT32,
     .components = 2,
     .component_size = 4,
     .readout_text = Str::TextureUv,
     .readout_form = ReadoutForm::Reals},
    {.popup = LR_POPUP_NORMALS,
     .channel_type = LR_CHANNEL_NORMALS,
     .data_type = LR_DATA_FLOAT32,
     .components = 3,
     .component_size = 4,
     .readout_text = Str::Normal,
     .readout_form = ReadoutForm::Reals},
    {.popup = LR_POPUP_COVERAGE,
     .channel_type = LR_CHANNEL_COVERAGE,
     .data_type = LR_DATA_FLOAT32,
     .components = 1,
     .component_size = 4,
     .readout_text = Str::Coverage,
     .readout_form = ReadoutForm::Reals},
    {.popup = LR_POPUP_BACKGROUND,
     .channel_type = LR_CHANNEL_BACKGROUND,
     .data_type = LR_DATA_UINT8,
     .components = 3,
     .component_size = 1,
     .readout_text = Str::BackgroundColor,
     .readout_form = ReadoutForm::Integers},
    {.popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED,
     .data_type = LR_DATA_UINT8,
     .components = 4,
     .component_size = 1,
     .readout_text = Str::UnclampedColor,
     .readout_form = ReadoutForm::SharedExponent},
    {.popup = LR_POPUP_MATERIAL_ID,
     .channel_type = LR_CHANNEL_MATERIAL_ID,
     .data_type = LR_DATA_UINT8,
     .components = 1,
     .component_size = 1,
     .readout_text = Str::MaterialId,
     .readout_form = ReadoutForm::Integers},
}};

// The row index of a popup value, or -1 for a value outside 1 to 8.
constexpr int channel_index_for_popup(std::int32_t popup) {
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    if (kChannels[i].popup == popup) return int(i);
  }
  return -1;
}

// The row index of a channel type, plain or anti-aliased, or -1 for a type
// the effect never asks for. (An index rather than a pointer: the
// sanitizer build cannot compare pointers in a constant expression.)
constexpr int channel_index_for_type(std::uint32_t type) {
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const ChannelDescriptor& d = kChannels[i];
    if (d.channel_type == type ||
        (d.anti_aliased != 0 && d.anti_aliased == type)) {
      return int(i);
    }
  }
  return -1;
}

// The row of a popup value, or null for a value outside 1 to 8 (which both
// the render and the readout take as plain depth).
inline const ChannelDescriptor* channel_for_popup(std::int32_t popup) {
  const int i = channel_index_for_popup(popup);
  return i < 0 ? nullptr : &kChannels[std::size_t(i)];
}

// The row of a channel type, plain or anti-aliased; null for a type the
// effect never asks for.
inline const ChannelDescriptor* channel_for_type(std::uint32_t type) {
  const int i = channel_index_for_type(type);
  return i < 0 ? nullptr : &kChannels[std::size_t(i)];
}

// Bytes of one component of a data type; 0 for a type the effect never
// accepts.
constexpr std::int32_t data_type_size(std::uint32_t data_type) {
  switch (data_type) {
    case LR_DATA_FLOAT32:
      return 4;
    case LR_DATA_UINT16:
      return 2;
    case LR_DATA_UINT8:
      return 1;
    default:
      return 0;
  }
}

// The rows agree with themselves: popup order, and sizes from data types.
constexpr bool rows_consistent() {
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const ChannelDescriptor& d = kChannels[i];
    if (d.popup != std::int32_t(i) + 1) return false;
    if (d.component_size != data_type_size(d.data_type)) return false;
    if (d.components <= 0) return false;
  }
  return true;
}
static_assert(rows_consistent());

}  // namespace lumenrake

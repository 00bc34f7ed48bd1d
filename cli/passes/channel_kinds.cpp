/*
 * Holds the fixed table of channel kinds and looks entries up by popup value, tool name or
 * four-character type. Popup lookups see only the leading entries while name lookups search the
 * whole table, so its order matters. The pointers, references and spans handed out refer to the
 * table itself and stay valid for the whole run.
 */
#include "passes/channel_kinds.h"

#include <array>
#include <string>

#include "diagnostics/text_util.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

// The entry without a popup value must stay behind the first kPopupCount, and a new popup kind
// goes before it.
constexpr std::array<ChannelKind, 9> kKinds{{
    {"depth", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, 1, true,
     false},
    {"object-id", LR_POPUP_OBJECT_ID, LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16, 1,
     1, true, true},
    {"uv", LR_POPUP_TEXTURE_UV, LR_CHANNEL_TEXTURE_UV, LR_DATA_FLOAT32, 2, 2,
     false, false},
    {"normals", LR_POPUP_NORMALS, LR_CHANNEL_NORMALS, LR_DATA_FLOAT32, 3, 3,
     false, false},
    {"coverage", LR_POPUP_COVERAGE, LR_CHANNEL_COVERAGE, LR_DATA_FLOAT32, 1, 1,
     true, false},
    {"background", LR_POPUP_BACKGROUND, LR_CHANNEL_BACKGROUND, LR_DATA_UINT8, 3,
     3, false, false},
    // Three float components in, one shared-exponent element of four bytes
    // out.
    {"unclamped", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED, LR_DATA_UINT8, 3, 4,
     false, false},
    {"material-id", LR_POPUP_MATERIAL_ID, LR_CHANNEL_MATERIAL_ID, LR_DATA_UINT8,
     1, 1, true, true},
    {"dpaa", 0, LR_CHANNEL_DEPTH_AA, LR_DATA_FLOAT32, 1, 1, true, false},
}};

constexpr std::size_t kPopupCount = LR_POPUP_ITEM_COUNT;

}  // namespace

const ChannelKind* find_popup_kind(int popup) {
  for (const ChannelKind& kind : popup_channel_kinds()) {
    if (kind.popup == popup) return &kind;
  }
  return nullptr;
}

// A value that no popup entry has gives depth, so callers need no null check.
const ChannelKind& popup_kind(int popup) {
  const ChannelKind* kind = find_popup_kind(popup);
  return kind ? *kind : popup_channel_kinds().front();
}

// Must agree with ChannelData::component_size, by which buffers are sized. Normals take 4 * 3 = 12
// bytes, the unclamped colour 1 * 4 = 4.
int element_bytes(const ChannelKind& kind) {
  const int component = kind.data_type == LR_DATA_FLOAT32  ? 4
                        : kind.data_type == LR_DATA_UINT16 ? 2
                                                           : 1;
  return component * kind.dimension;
}

// Each cast keeps the low byte of its shift, so the text does not depend on the machine's byte
// order.
std::string fourcc_text(std::uint32_t code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
          static_cast<char>(code >> 8), static_cast<char>(code)};
}

std::span<const ChannelKind> channel_kinds() {
  return kKinds;
}

std::span<const ChannelKind> popup_channel_kinds() {
  return std::span<const ChannelKind>(kKinds).first(kPopupCount);
}

const ChannelKind* find_channel_kind(std::string_view name) {
  for (const ChannelKind& kind : kKinds) {
    if (iequals(kind.name, name) ||
        iequals(fourcc_text(kind.channel_type), name)) {
      return &kind;
    }
  }
  return nullptr;
}

// Built once, on the first call; being static, the string outlives every view returned.
std::string_view popup_channel_names() {
  static const std::string names = [] {
    std::string out;
    for (const ChannelKind& kind : popup_channel_kinds()) {
      out += (out.empty() ? "" : ", ") + std::string(kind.name);
    }
    return out;
  }();
  return names;
}

}  // namespace lumenrake::cli

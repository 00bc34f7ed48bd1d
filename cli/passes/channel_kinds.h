#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumenrake::cli {

// One kind of auxiliary channel as the tool names it: the name on the
// command line, the channel popup value that selects it (0 for the
// anti-aliased depth, which the popup reaches through the anti-alias
// checkbox), the channel type and data type the host hands out, and how many
// float components a file supplies for it, whether it renders grey and
// whether it holds IDs.
struct ChannelKind {
  std::string_view name;
  int popup;
  std::uint32_t channel_type;
  std::uint32_t data_type;
  int components;  // source components read from the file
  int dimension;   // components per channel element handed to the effect
  // The effect writes the same red, green and blue for every pixel of this
  // channel (one value mapped, and opaque black where it has none).
  bool renders_grey;
  // Its values are IDs (object and material IDs), which ID colours colour.
  bool is_id;
};

// The eight popup channels in popup order, then the anti-aliased depth.
std::span<const ChannelKind> channel_kinds();

// The popup channels only, in popup order (the `-c` choices).
std::span<const ChannelKind> popup_channel_kinds();

// The popup channel that popup value `popup` selects, or null.
const ChannelKind* find_popup_kind(int popup);
// The same, the popup's first channel for a value it does not have.
const ChannelKind& popup_kind(int popup);

// Looks a kind up by its tool name (case-insensitive), accepting also the
// four-character channel type ("DPTH", "dpaa").
const ChannelKind* find_channel_kind(std::string_view name);

// Bytes of one channel element of the kind as the host hands it over.
int element_bytes(const ChannelKind& kind);

// 0x44505448 -> "DPTH".
std::string fourcc_text(std::uint32_t code);

// "depth, object-id, ..." for help and error texts.
std::string_view popup_channel_names();

}  // namespace lumenrake::cli

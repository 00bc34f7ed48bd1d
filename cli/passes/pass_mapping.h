#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/channel_kinds.h"

namespace lumenrake::cli {

// A channel name split right to left: "<layer>.<pass>.<channel>". The layer
// keeps any further dots; a name without dots is a bare channel.
struct PassName {
  std::string layer;
  std::string pass;
  std::string channel;
};

PassName split_pass_name(std::string_view full_name);

// The file channels chosen for one channel kind, in component order.
struct MappedPass {
  const ChannelKind* kind = nullptr;
  std::vector<std::string> sources;
  bool overridden = false;  // chosen by --map rather than by name
};

struct PassMapping {
  std::vector<MappedPass> mapped;     // in channel_kinds() order
  std::vector<std::string> unmapped;  // file channels no pass uses
  // The file's named layers ("<layer>.<pass>.<channel>"), in the file's
  // order, as the file spells them.
  std::vector<std::string> layers;

  const MappedPass* find(const ChannelKind& kind) const;
  // The pass for `kind`; throws InputError naming `source` when there is
  // none, saying how to find or name one.
  const MappedPass& require(const ChannelKind& kind,
                            std::string_view source) const;
};

// A `--map TYPE=NAME[,NAME...]` override.
struct MapOverride {
  const ChannelKind* kind = nullptr;
  std::vector<std::string> names;
};

// Parses the text of one --map option; throws UsageError on an unknown type
// or a wrong number of names.
MapOverride parse_map_override(std::string_view text);

struct MappingOptions {
  std::optional<std::string> layer;  // --layer
  std::vector<MapOverride> overrides;
};

// Maps the file's channel names (in the file's order) to channel kinds.
// Throws InputError, naming `source`, when an override names a channel the
// file does not have or --layer names a layer it does not have.
PassMapping map_passes(std::span<const std::string> channel_names,
                       const MappingOptions& options, std::string_view source);

}  // namespace lumenrake::cli

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/channel_kinds.h"
#include "passes/cryptomatte.h"

namespace lumenrake::cli {

struct ExrInfo;

// A channel name split right to left: "<layer>.<pass>.<channel>". The layer
// keeps any further dots; a name without dots is a bare channel.
struct PassName {
  std::string layer;
  std::string pass;
  std::string channel;
};

PassName split_pass_name(std::string_view full_name);

// A file's channels as the mapping reads them: the names the tool shows, in
// the file's order; beside them the `view` attribute of each one's part
// (empty where the part has none; the list may be empty when no part has
// one); and the file's `multiView` attribute, the views of a single part
// that names them in its channels, the default view first.
struct ChannelSet {
  std::vector<std::string> names;
  std::vector<std::string> part_views;
  std::vector<std::string> multi_view;
  // The Cryptomatte layers the headers describe: the name (as the channels
  // are named, "ViewLayer.CryptoObject") and its attributes, text each.
  struct Cryptomatte {
    std::string name, hash, conversion, manifest, manifest_file;
  };
  std::vector<Cryptomatte> cryptomattes;
};

// The channels of a file as ExrFile describes them.
ChannelSet channel_set(const ExrInfo& info);
// Channels of no views (the demo scene's planes).
ChannelSet channel_set(std::span<const std::string> names);

// The Cryptomatte layer an ID pass comes from: each pixel's rank-0 ID
// numbered by its manifest's names (see rank_zero_ids).
struct CryptoSource {
  std::string name;  // "ViewLayer.CryptoObject", as the channels spell it
  // Never null; no entries when the file gives none or it cannot be read.
  std::shared_ptr<const CryptoManifest> manifest;
  // What is amiss in it (no manifest, one that cannot be read, names whose
  // hash differs), one line each, for messages().warning when it is read.
  std::vector<std::string> warnings;
};

// The file channels chosen for one channel kind, in component order; for
// a Cryptomatte ID pass, its rank-0 ID channel and that ID's coverage.
struct MappedPass {
  const ChannelKind* kind = nullptr;
  std::vector<std::string> sources;
  bool overridden = false;  // chosen by --map rather than by name
  // A --map channel outside the view layer the other passes come from.
  bool crosses_layers = false;
  std::optional<CryptoSource> crypto;
};

// One view layer of the view used and the channel types its own passes
// map to, in channel_kinds() order. The layer of bare names ("Z", "N.X")
// has an empty name.
struct LayerOffer {
  std::string name;  // as the file spells it
  std::vector<const ChannelKind*> kinds;
};

struct PassMapping {
  std::vector<MappedPass> mapped;     // in channel_kinds() order
  std::vector<std::string> unmapped;  // channels of the view no pass uses
  // The named view layers of the view used ("<layer>.<pass>.<channel>"),
  // in the file's order, as the file spells them.
  std::vector<std::string> layers;
  // Every layer of the view that offers a channel type, in the file's
  // order; the passes found by name come from `layer` alone.
  std::vector<LayerOffer> offers;
  std::optional<std::string> layer;  // none when no pass is found by name
  bool layer_given = false;          // by --layer
  // The file's views, the default first (empty for a file of one view),
  // and the one whose channels the passes come from.
  std::vector<std::string> views;
  std::string view;
  bool view_given = false;  // by --view
  // What the mapping chose that the user did not say, one line each, for
  // messages().note: the default view, the layer picked, a --map that
  // crosses layers.
  std::vector<std::string> notes;

  const MappedPass* find(const ChannelKind& kind) const;
  // The pass for `kind`; throws InputError naming `source` when there is
  // none, saying how to find or name one.
  const MappedPass& require(const ChannelKind& kind,
                            std::string_view source) const;
};

// A `--map TYPE=NAME[,NAME...]` override; for object-id and material-id
// also `--map TYPE=crypto:NAME`, a Cryptomatte layer by its name.
struct MapOverride {
  const ChannelKind* kind = nullptr;
  std::vector<std::string> names;
  std::string text;  // as given, for messages
};

// Parses the text of one --map option; throws UsageError on an unknown type
// or a wrong number of names.
MapOverride parse_map_override(std::string_view text);

struct MappingOptions {
  std::optional<std::string> layer;  // --layer
  std::optional<std::string> view;   // --view
  // Several may name one type: the one in the view used, and of those the
  // one in the layer used, applies.
  std::vector<MapOverride> overrides;
};

// Maps the file's channels to channel kinds: the channels of one view
// (--view, else the file's default), the passes found by name from one
// view layer (--layer, else the one that maps the most channel types, the
// first of those that map as many). Throws InputError, naming `source`,
// when an override names a channel the file does not have or one of
// another view, when several overrides could apply to one type, or when
// --layer or --view names a layer or view the file does not have.
PassMapping map_passes(const ChannelSet& channels,
                       const MappingOptions& options, std::string_view source);
PassMapping map_passes(std::span<const std::string> channel_names,
                       const MappingOptions& options, std::string_view source);

}  // namespace lumenrake::cli

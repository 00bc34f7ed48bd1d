// `lumenrake channels INPUT`: the file's passes and where each one goes.
#include <algorithm>
#include <cstdio>
#include <span>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/json.h"
#include "diagnostics/messages.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
#include "lumenrake_host.h"
#include "passes/pass_mapping.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// The file's views and the one whose channels are used.
void print_views(const PassMapping& mapped) {
  // Called only when the mapping lists views, so mapped.view has a view to name. The tail tells
  // whether --view chose it or could choose another.
  std::printf("views: %s (the first is the default); using %s%s\n",
              printable(joined(mapped.views)).c_str(),
              printable(mapped.view).c_str(),
              mapped.view_given ? " (--view)" : " (--view NAME picks another)");
}

// The view layers, the channel types each one's passes map to, and the
// one all passes found by name come from.
void print_layers(const PassMapping& mapped) {
  std::printf("view layers: %s\n", printable(joined(mapped.layers)).c_str());
  for (const LayerOffer& offer : mapped.offers) {
    // An offer with an empty name stands for the channels outside any layer. It is shown as "(no
    // layer)", as the line would otherwise start with a lone colon.
    std::vector<std::string> kinds;
    for (const ChannelKind* kind : offer.kinds) kinds.emplace_back(kind->name);
    std::printf(
        "  %s: %s\n",
        printable(offer.name.empty() ? "(no layer)" : offer.name).c_str(),
        joined(kinds).c_str());
  }
  // No value and an empty name are different answers: without a value no layer was used and the
  // "using" line is left out, while an empty name means the channels without a layer were chosen.
  // Testing for emptiness alone would mix up the two.
  if (!mapped.layer) return;
  const std::string used =
      printable(mapped.layer->empty() ? "(no layer)" : *mapped.layer);
  // --layer is tested first, so that a layer the user named is not explained as the tool's own
  // choice. The reason and the hint appear only where there was more than one offer to choose
  // from.
  if (mapped.layer_given) {
    std::printf("using: %s (--layer)\n", used.c_str());
  } else if (mapped.offers.size() > 1) {
    std::printf(
        "using: %s, whose passes map the most channel types, for every pass "
        "found by name (--layer NAME picks another)\n",
        used.c_str());
  } else {
    std::printf("using: %s\n", used.c_str());
  }
}

// "Z (float), N.X (half)": the names with their pixel types in the file.
std::string with_types(const std::vector<std::string>& names,
                       const ExrInfo& info) {
  // Types are looked up by name in the order of info.channels, and the first match wins. A name
  // that is not found there is still listed, as in "Z (?)".
  std::vector<std::string> typed;
  for (const std::string& name : names) {
    std::string type = "?";
    for (const ExrChannelInfo& c : info.channels) {
      if (c.name == name) {
        type = c.pixel_type;
        break;
      }
    }
    typed.push_back(name + " (" + type + ")");
  }
  return joined(typed);
}

// A crop or an overscan: where the layer sits in the frame.
void print_windows(const ExrFile& file, const std::vector<std::string>& names) {
  // This test must come before the span: an empty list has no first name for a span of one to
  // cover. The windows printed are those of the first channel.
  if (names.empty()) return;
  const ExrFacts facts = file.facts_of(std::span(names.data(), 1));
  const PixelWindow& d = facts.data_window;
  const PixelWindow& f = facts.display_window;
  if (d == f) return;
  std::printf(
      "data window %d,%d to %d,%d in the display window %d,%d to %d,%d "
      "(the layer is the data window; pixel 0,0 is its top left)\n",
      d.min_x, d.min_y, d.max_x, d.max_y, f.min_x, f.min_y, f.max_x, f.max_y);
}

// Each channel type a pass maps to, with the file channels it comes from;
// then the channels no pass uses.
// "ViewLayer.CryptoObject (Cryptomatte, 5 names)".
std::string crypto_text(const CryptoSource& crypto) {
  // Only a count of 1 takes the singular: 0 and 5 give "0 names" and "5 names". The manifest is
  // read without a test, so a CryptoSource must come with one.
  const std::size_t n = crypto.manifest->entries.size();
  return crypto.name + " (Cryptomatte, " + std::to_string(n) +
         (n == 1 ? " name)" : " names)");
}

// Prints one row per mapped pass in the mapping's order, then what was left over. A pass with
// crypto set shows its Cryptomatte layer and name count, any other its source channels with their
// pixel types. The row ends in one marker at most: crossing layers is tested before overridden,
// because its text already mentions --map.
void print_passes(const PassMapping& mapped, const ExrInfo& info) {
  for (const MappedPass& pass : mapped.mapped) {
    const ChannelKind& kind = *pass.kind;
    // The size covers the whole pixel, not one component. "byte " has a trailing blank to be as
    // wide as "bytes", so the arrows line up: " 1 byte  per pixel" above "12 bytes per pixel".
    const int size = element_bytes(kind);
    std::printf("  %-12s %s  %s x %d, %2d %s per pixel  <- %s%s\n",
                std::string(kind.name).c_str(),
                fourcc_text(kind.channel_type).c_str(),
                fourcc_text(kind.data_type).c_str(), kind.dimension, size,
                size == 1 ? "byte " : "bytes",
                printable(pass.crypto ? crypto_text(*pass.crypto)
                                      : with_types(pass.sources, info))
                    .c_str(),
                pass.crosses_layers ? "  [--map, crosses layers]"
                : pass.overridden   ? "  [--map]"
                                    : "");
  }
  if (mapped.mapped.empty()) std::printf("  no pass maps to a channel type\n");
  const std::string unmapped = with_types(mapped.unmapped, info);
  std::printf("unmapped: %s\n",
              unmapped.empty() ? "none" : printable(unmapped).c_str());
}

// The ID of each name of the Cryptomatte ID passes, so that a person can
// tell which colour of an ID render is which object or material.
void print_ids(const PassMapping& mapped) {
  // Set by an ID pass of either form, Cryptomatte or plain numbers, so the closing line appears
  // only when the loop met no ID pass.
  bool any = false;
  for (const MappedPass& pass : mapped.mapped) {
    const std::uint32_t type = pass.kind->channel_type;
    if (type != LR_CHANNEL_OBJECT_ID && type != LR_CHANNEL_MATERIAL_ID)
      continue;
    any = true;
    const std::string kind(pass.kind->name);
    // A plain ID channel already holds the numbers, so there is no table to print. front() needs a
    // source to exist, which a pass without crypto must therefore have.
    if (!pass.crypto) {
      std::printf("%s IDs: the numbers of %s, as they are\n", kind.c_str(),
                  printable(pass.sources.front()).c_str());
      continue;
    }
    const CryptoManifest& manifest = *pass.crypto->manifest;
    std::printf("%s IDs from %s:\n", kind.c_str(),
                printable(crypto_text(*pass.crypto)).c_str());
    std::printf("  %5s  %-8s  %s\n", "ID", "hash", "name");
    std::printf("  %5d  %-8s  %s\n", 0, "", "(no coverage)");
    // An entry's ID is its place in the manifest plus one, as 0 is taken by "(no coverage)": with
    // 5 entries the rows run from 1 to 5 and the last line starts with "6+". crypto_json counts
    // the same way, so a change to the numbering has to be made in both.
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
      std::printf("  %5zu  %s  %s\n", i + 1,
                  hash_text(manifest.entries[i].bits).c_str(),
                  printable(manifest.entries[i].name).c_str());
    }
    std::printf(
        "  %5zu+ hashes the manifest lacks, in their order (a render names "
        "how many)\n",
        manifest.entries.size() + 1);
  }
  if (!any) std::printf("no pass maps to object-id or material-id\n");
}

// Starts from an array, so that an empty list becomes [] and not null.
Json strings(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& s : list) out.push(s);
  return out;
}

Json window_json(const PixelWindow& w) {
  return Json::object()
      .set("min_x", w.min_x)
      .set("min_y", w.min_y)
      .set("max_x", w.max_x)
      .set("max_y", w.max_y);
}

// A Cryptomatte ID pass's layer and manifest: the number of names, and
// with --ids each name's ID and hash.
Json crypto_json(const CryptoSource& crypto, bool ids) {
  const CryptoManifest& manifest = *crypto.manifest;
  Json out = Json::object();
  out.set("layer", crypto.name).set("names", manifest.entries.size());
  // Without --ids the "ids" key is absent rather than empty; the count above is written either
  // way. The table holds the manifest's entries alone: the rows for 0 and for hashes outside the
  // manifest exist only in the text.
  if (ids) {
    Json table = Json::array();
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
      table.push(Json::object()
                     .set("id", i + 1)
                     .set("hash", hash_text(manifest.entries[i].bits))
                     .set("name", manifest.entries[i].name));
    }
    out.set("ids", std::move(table));
  }
  out.set("warnings", strings(crypto.warnings));
  return out;
}

// The "channels" document of docs/json.md: what the text says, as JSON.
Json channels_json(const ChannelsOptions& options, const ExrFile& file,
                   const PassMapping& mapped) {
  const ExrInfo& info = file.info();
  Json out = Json::object();
  out.set("schema", kJsonSchema)
      .set("kind", "channels")
      .set("file", options.input)
      .set("width", info.width)
      .set("height", info.height);
  // A file without channels gets neither window key. Otherwise both are written even when they are
  // equal, a case in which the text prints nothing.
  const std::vector<std::string> names = file.channel_names();
  if (!names.empty()) {
    const ExrFacts facts = file.facts_of(std::span(names.data(), 1));
    out.set("data_window", window_json(facts.data_window))
        .set("display_window", window_json(facts.display_window));
  }
  Json channels = Json::array();
  for (const ExrChannelInfo& c : info.channels) {
    channels.push(Json::object()
                      .set("name", c.name)
                      .set("pixel_type", c.pixel_type)
                      .set("part", c.part));
  }
  // by_map and crosses_layers are given side by side, where the text shows only one of them.
  // cryptomatte is null for a pass read from plain channels.
  Json passes = Json::array();
  for (const MappedPass& pass : mapped.mapped) {
    const ChannelKind& kind = *pass.kind;
    passes.push(Json::object()
                    .set("channel", std::string(kind.name))
                    .set("channel_type", fourcc_text(kind.channel_type))
                    .set("data_type", fourcc_text(kind.data_type))
                    .set("dimension", kind.dimension)
                    .set("bytes_per_pixel", element_bytes(kind))
                    .set("sources", strings(pass.sources))
                    .set("by_map", pass.overridden)
                    .set("crosses_layers", pass.crosses_layers)
                    .set("cryptomatte",
                         pass.crypto ? crypto_json(*pass.crypto, options.ids)
                                     : Json()));
  }
  Json offers = Json::array();
  for (const LayerOffer& offer : mapped.offers) {
    std::vector<std::string> kinds;
    for (const ChannelKind* kind : offer.kinds) kinds.emplace_back(kind->name);
    offers.push(Json::object()
                    .set("layer", offer.name)
                    .set("channels", strings(kinds)));
  }
  // The local arrays are moved from here and must not be used afterwards. view and layer_used are
  // null when there was nothing to select; layer_used can also be "", the channels without a
  // layer, which a reader must tell apart from null.
  out.set("file_channels", std::move(channels))
      .set("passes", std::move(passes))
      .set("unmapped", strings(mapped.unmapped))
      .set("skipped", strings(info.skipped))
      .set("views", strings(mapped.views))
      .set("view", mapped.views.empty() ? Json() : Json(mapped.view))
      .set("view_layers", strings(mapped.layers))
      .set("layer_offers", std::move(offers))
      .set("layer_used", mapped.layer ? Json(*mapped.layer) : Json());
  return out;
}

}  // namespace

int run_channels(const ChannelsOptions& options) {
  const MappingOptions mapping = mapping_options(options.source);
  // The result must be kept until the function ends, since file and info are references reached
  // through it.
  const auto opened = open_single_file(options.input);
  const ExrFile& file = *opened;
  const ExrInfo& info = file.info();
  const PassMapping mapped =
      map_passes(channel_set(info), mapping, options.input);
  for (const MappedPass& pass : mapped.mapped) {
    if (!pass.crypto) continue;
    for (const std::string& w : pass.crypto->warnings) messages().warning(w);
  }
  if (options.json) {
    // Nothing else may go to standard output on this path, or it would no longer parse as one
    // document. fputs adds no newline, so a line end has to come from text() itself.
    std::fputs(channels_json(options, file, mapped).text().c_str(), stdout);
    return 0;
  }
  std::printf("%s: %d x %d, %zu channels\n", printable(options.input).c_str(),
              info.width, info.height, info.channels.size());
  print_windows(file, file.channel_names());
  if (!mapped.views.empty()) print_views(mapped);
  print_passes(mapped, info);
  for (const std::string& skipped : info.skipped) {
    std::printf("skipped: %s\n", printable(skipped).c_str());
  }
  if (!mapped.layers.empty()) print_layers(mapped);
  if (options.ids) print_ids(mapped);
  return 0;
}

}  // namespace lumenrake::cli

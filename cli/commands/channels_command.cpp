// `lumenrake channels INPUT`: the file's passes and where each one goes.
#include <algorithm>
#include <cstdio>
#include <span>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
#include "passes/pass_mapping.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// The view layers, and the one the passes came from: the first in the file
// that holds them unless --layer names one.
void print_layers(const PassMapping& mapped, const ChannelsOptions& options) {
  std::string layers;
  for (const std::string& l : mapped.layers)
    layers += (layers.empty() ? "" : ", ") + l;
  // Each pass comes from the first layer that holds it, so a pass that
  // only a later layer has comes from that one.
  std::vector<std::string> from;
  for (const MappedPass& pass : mapped.mapped) {
    if (pass.overridden || pass.sources.empty()) continue;
    const std::string layer = split_pass_name(pass.sources[0]).layer;
    if (!layer.empty() &&
        std::find(from.begin(), from.end(), layer) == from.end())
      from.push_back(layer);
  }
  std::string used;
  for (const std::string& l : from) used += (used.empty() ? "" : ", ") + l;
  std::printf("view layers: %s\n", printable(layers).c_str());
  if (options.source.layer) {
    std::printf("using: %s (--layer)\n", printable(used).c_str());
  } else if (!used.empty()) {
    std::printf(
        "using: %s, the first in the file that holds the passes; EXR files "
        "list channels sorted by name, so that is the first alphabetically "
        "(--layer NAME picks another)\n",
        printable(used).c_str());
  }
}

}  // namespace

int run_channels(const ChannelsOptions& options) {
  const MappingOptions mapping = mapping_options(options.source);
  const auto opened = open_single_file(options.input);
  const ExrFile& file = *opened;
  const ExrInfo& info = file.info();
  const std::vector<std::string> names = file.channel_names();
  const PassMapping mapped = map_passes(names, mapping, options.input);

  auto type_of = [&](const std::string& name) {
    for (const ExrChannelInfo& c : info.channels) {
      if (c.name == name) return c.pixel_type;
    }
    return std::string("?");
  };
  std::printf("%s: %d x %d, %zu channels\n", printable(options.input).c_str(),
              info.width, info.height, info.channels.size());
  if (!names.empty()) {
    // A crop or an overscan: where the layer sits in the frame.
    const ExrFacts facts = file.facts_of(std::span(names.data(), 1));
    const PixelWindow& d = facts.data_window;
    const PixelWindow& f = facts.display_window;
    if (!(d == f)) {
      std::printf(
          "data window %d,%d to %d,%d in the display window %d,%d to %d,%d "
          "(the layer is the data window; pixel 0,0 is its top left)\n",
          d.min_x, d.min_y, d.max_x, d.max_y, f.min_x, f.min_y, f.max_x,
          f.max_y);
    }
  }
  for (const MappedPass& pass : mapped.mapped) {
    const ChannelKind& kind = *pass.kind;
    const int size = element_bytes(kind);
    std::string sources;
    for (const std::string& s : pass.sources) {
      if (!sources.empty()) sources += ", ";
      sources += s + " (" + type_of(s) + ")";
    }
    std::printf("  %-12s %s  %s x %d, %2d %s per pixel  <- %s%s\n",
                std::string(kind.name).c_str(),
                fourcc_text(kind.channel_type).c_str(),
                fourcc_text(kind.data_type).c_str(), kind.dimension, size,
                size == 1 ? "byte " : "bytes", printable(sources).c_str(),
                pass.overridden ? "  [--map]" : "");
  }
  if (mapped.mapped.empty()) std::printf("  no pass maps to a channel type\n");
  std::string unmapped;
  for (const std::string& name : mapped.unmapped) {
    if (!unmapped.empty()) unmapped += ", ";
    unmapped += name + " (" + type_of(name) + ")";
  }
  std::printf("unmapped: %s\n",
              unmapped.empty() ? "none" : printable(unmapped).c_str());
  for (const std::string& skipped : info.skipped) {
    std::printf("skipped: %s\n", printable(skipped).c_str());
  }
  if (!mapped.layers.empty()) print_layers(mapped, options);
  return 0;
}

}  // namespace lumenrake::cli

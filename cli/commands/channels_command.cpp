// `lumenrake channels INPUT`: the file's passes and where each one goes.
#include <algorithm>
#include <cstdio>
#include <span>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/json.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
#include "passes/pass_mapping.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// The view layers the passes came from. Each pass comes from the first
// layer that holds it, so a pass that only a later layer has comes from
// that one.
std::vector<std::string> layers_used(const PassMapping& mapped) {
  std::vector<std::string> from;
  for (const MappedPass& pass : mapped.mapped) {
    if (pass.overridden || pass.sources.empty()) continue;
    const std::string layer = split_pass_name(pass.sources[0]).layer;
    if (!layer.empty() &&
        std::find(from.begin(), from.end(), layer) == from.end())
      from.push_back(layer);
  }
  return from;
}

// The view layers, and the one the passes came from: the first in the file
// that holds them unless --layer names one.
void print_layers(const PassMapping& mapped, const ChannelsOptions& options) {
  std::string layers;
  for (const std::string& l : mapped.layers)
    layers += (layers.empty() ? "" : ", ") + l;
  const std::vector<std::string> from = layers_used(mapped);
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

// The "channels" document of docs/json.md.
Json channels_json(const ChannelsOptions& options, const ExrFile& file,
                   const std::vector<std::string>& names,
                   const PassMapping& mapped) {
  const ExrInfo& info = file.info();
  Json out = Json::object();
  out.set("schema", kJsonSchema)
      .set("kind", "channels")
      .set("file", options.input)
      .set("width", info.width)
      .set("height", info.height);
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
                    .set("by_map", pass.overridden));
  }
  out.set("file_channels", std::move(channels))
      .set("passes", std::move(passes))
      .set("unmapped", strings(mapped.unmapped))
      .set("skipped", strings(info.skipped))
      .set("view_layers", strings(mapped.layers))
      .set("layers_used",
           strings(mapped.layers.empty() ? std::vector<std::string>{}
                                         : layers_used(mapped)));
  return out;
}

}  // namespace

int run_channels(const ChannelsOptions& options) {
  const MappingOptions mapping = mapping_options(options.source);
  const auto opened = open_single_file(options.input);
  const ExrFile& file = *opened;
  const ExrInfo& info = file.info();
  const std::vector<std::string> names = file.channel_names();
  const PassMapping mapped = map_passes(names, mapping, options.input);
  if (options.json) {
    std::fputs(channels_json(options, file, names, mapped).text().c_str(),
               stdout);
    return 0;
  }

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

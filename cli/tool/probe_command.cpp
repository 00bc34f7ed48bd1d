// `lumenrake probe`: the two info-panel lines the effect writes for a click,
// for each point and channel asked.
#include <charconv>
#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/exr_input.h"
#include "core/frame_input.h"
#include "core/pass_mapping.h"
#include "core/text_util.h"
#include "tool/effect_run.h"
#include "tool/effect_settings.h"
#include "tool/module_path.h"
#include "tool/options.h"
#include "tool/source_options.h"

namespace lumenrake::cli {

namespace {

struct Point {
  int x = 0, y = 0;
};

Point parse_at(const std::string& text) {
  Point p;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [after_x, ec_x] = std::from_chars(begin, end, p.x);
  if (ec_x == std::errc() && after_x < end && *after_x == ',') {
    auto [after_y, ec_y] = std::from_chars(after_x + 1, end, p.y);
    if (ec_y == std::errc() && after_y == end) return p;
  }
  throw UsageError("--at " + text +
                   ": expected X,Y in layer pixels, such as 120,45");
}

// The channels asked for: one, or with "all" every popup channel the file
// has a pass for.
std::vector<const ChannelKind*> probed_kinds(const ProbeOptions& options,
                                             const PassMapping& mapped) {
  if (iequals(options.channel, "all")) {
    std::vector<const ChannelKind*> out;
    for (const ChannelKind& kind : popup_channel_kinds()) {
      if (mapped.find(kind)) out.push_back(&kind);
    }
    if (out.empty()) {
      throw InputError(
          options.input +
          ": no pass maps to a channel (see `lumenrake channels`)");
    }
    return out;
  }
  const ChannelKind* kind = find_channel_kind(options.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.channel + ": not one of " +
                     std::string(popup_channel_names()) + ", all");
  }
  return {kind};
}

// "raw ViewLayer.Normal.X 0.5, ViewLayer.Normal.Y -0.25, ...": the file's
// own values at the pixel, as floats at full precision.
std::string raw_line(const ExrFile& file, const MappedPass& pass, Point at,
                     int width) {
  std::vector<std::vector<float>> rows(pass.sources.size(),
                                       std::vector<float>(width));
  std::vector<ExrTarget> targets;
  for (std::size_t i = 0; i < pass.sources.size(); ++i) {
    targets.push_back({pass.sources[i],
                       reinterpret_cast<std::uint8_t*>(rows[i].data()),
                       sizeof(float), sizeof(float) * width});
  }
  file.read(targets, at.y, 1);
  std::string out = "raw";
  for (std::size_t i = 0; i < pass.sources.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", rows[i][at.x]);
    out += (i ? ", " : " ") + pass.sources[i] + " " + value;
  }
  return out;
}

}  // namespace

int run_probe(const ProbeOptions& options) {
  std::vector<Point> points;
  for (const std::string& text : options.at) points.push_back(parse_at(text));
  const MappingOptions mapping = mapping_options(options.source);
  const ExrFile file(options.input);
  std::vector<std::string> names;
  for (const ExrChannelInfo& c : file.info().channels) names.push_back(c.name);
  const PassMapping mapped = map_passes(names, mapping, options.input);
  const std::vector<const ChannelKind*> kinds = probed_kinds(options, mapped);
  const EffectModule module(find_module(options.source.module));
  EffectRun run(module);
  const Window window =
      options.window == "comp" ? Window::kComp : Window::kLayer;
  for (const ChannelKind* kind : kinds) {
    FrameRequest request;
    request.shown = kind;
    const FrameInput frame = load_frame(options.input, mapping, request);
    // Layer pixels from the data window's top left, or its bottom left.
    std::vector<Point> layer_points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      Point p = points[i];
      if (options.origin == "bottom-left") p.y = frame.height - 1 - p.y;
      if (p.x < 0 || p.y < 0 || p.x >= frame.width || p.y >= frame.height) {
        throw InputError("--at " + options.at[i] + ": outside the " +
                         std::to_string(frame.width) + " x " +
                         std::to_string(frame.height) + " layer of " +
                         options.input);
      }
      layer_points.push_back(p);
    }
    EffectSettings settings;
    settings.popup = kind->popup;
    settings.downsample = options.downsample;
    for (const Point& p : layer_points) {
      const Readout readout = run.probe(frame, settings, p.x, p.y, window);
      for (const std::string& w : readout.warnings) {
        std::fprintf(stderr, "lumenrake: warning: %s\n", w.c_str());
      }
      std::printf("%s\n%s\n", readout.first.c_str(), readout.second.c_str());
      if (options.raw) {
        std::printf(
            "%s\n",
            raw_line(file, *mapped.find(*kind), p, frame.width).c_str());
      }
    }
  }
  return 0;
}

}  // namespace lumenrake::cli

// `lumenrake probe`: the two info-panel lines the effect writes for a click,
// for each point and channel asked.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/errors.h"
#include "diagnostics/json.h"
#include "diagnostics/messages.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
#include "passes/frame_input.h"
#include "passes/pass_mapping.h"
#include "sequence/option_words.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// The largest layer coordinate the readout takes: the host hands the
// pointer over as 16.16 fixed point.
constexpr int kReadoutMax = 32767;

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
  mapped.require(*kind, options.input);
  return {kind};
}

// The file's own values at the pixel, channel by channel.
std::vector<float> raw_values(const ExrFile& file, const MappedPass& pass,
                              Point at) {
  const int width = file.layer_of(pass.sources).width;
  std::vector<std::vector<float>> rows(pass.sources.size(),
                                       std::vector<float>(width));
  std::vector<ExrTarget> targets;
  for (std::size_t i = 0; i < pass.sources.size(); ++i) {
    targets.push_back({pass.sources[i],
                       reinterpret_cast<std::uint8_t*>(rows[i].data()),
                       sizeof(float), sizeof(float) * width});
  }
  file.read(targets, at.y, 1);
  std::vector<float> out;
  for (const std::vector<float>& row : rows) out.push_back(row[at.x]);
  return out;
}

// "raw ViewLayer.Normal.X 0.5, ViewLayer.Normal.Y -0.25, ...": the file's
// own values at the pixel, as floats at full precision.
std::string raw_line(const MappedPass& pass, const std::vector<float>& values) {
  std::string out = "raw";
  for (std::size_t i = 0; i < pass.sources.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", values[i]);
    out += (i ? ", " : " ") + pass.sources[i] + " " + value;
  }
  return out;
}

Json pixel_json(Point p) {
  return Json::object().set("x", p.x).set("y", p.y);
}

// The layer pixel (from the data window's top left) of display pixel `at`,
// counted from the display window's top left, or with --origin
// bottom-left from its bottom left. InputError for a point outside the
// display window or outside the data window within it.
Point layer_pixel(Point at, const ExrFacts& facts, const ProbeOptions& options,
                  const std::string& text) {
  const PixelWindow& display = facts.display_window;
  const PixelWindow& data = facts.data_window;
  // In 64 bits: the windows may lie anywhere an int can say.
  const std::int64_t width =
      std::int64_t(display.max_x) - std::int64_t(display.min_x) + 1;
  const std::int64_t height =
      std::int64_t(display.max_y) - std::int64_t(display.min_y) + 1;
  const bool from_bottom = options.origin == "bottom-left";
  if (at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) {
    throw InputError("--at " + text + ": outside the " + std::to_string(width) +
                     " x " + std::to_string(height) + " display window of " +
                     options.input);
  }
  const std::int64_t row = from_bottom ? height - 1 - at.y : at.y;
  const std::int64_t x =
      std::int64_t(display.min_x) + at.x - std::int64_t(data.min_x);
  const std::int64_t y =
      std::int64_t(display.min_y) + row - std::int64_t(data.min_y);
  const std::int64_t data_width =
      std::int64_t(data.max_x) - std::int64_t(data.min_x) + 1;
  const std::int64_t data_height =
      std::int64_t(data.max_y) - std::int64_t(data.min_y) + 1;
  if (x < 0 || y < 0 || x >= data_width || y >= data_height) {
    // The data window's corners as display pixels, counted as --at counts.
    const std::int64_t left = std::int64_t(data.min_x) - display.min_x;
    const std::int64_t right = std::int64_t(data.max_x) - display.min_x;
    std::int64_t top = std::int64_t(data.min_y) - display.min_y;
    std::int64_t bottom = std::int64_t(data.max_y) - display.min_y;
    if (from_bottom) {
      top = height - 1 - top;
      bottom = height - 1 - bottom;
      std::swap(top, bottom);
    }
    throw InputError("--at " + text + ": outside the data window of " +
                     options.input + ", which covers display pixels " +
                     std::to_string(left) + "," + std::to_string(top) + " to " +
                     std::to_string(right) + "," + std::to_string(bottom) +
                     (from_bottom ? " (from the bottom left)" : ""));
  }
  return {static_cast<int>(x), static_cast<int>(y)};
}

// The layer pixel of each of `points` in the layer of the channel read
// from `sources`: layer pixels from the data window's top left, or its
// bottom left; or with --in display, display pixels from the display
// window's. InputError for a point outside the layer or beyond the
// readout's range.
std::vector<Point> layer_points_of(const ExrFile& file,
                                   const std::vector<std::string>& sources,
                                   const std::vector<Point>& points,
                                   const ProbeOptions& options) {
  const ExrFile::Layer layer = file.layer_of(sources);
  const std::optional<ExrFacts> facts =
      options.in == "display" ? std::optional(file.facts_of(sources))
                              : std::nullopt;
  std::vector<Point> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string& text = options.at[i];
    Point at = points[i];
    if (facts) {
      at = layer_pixel(points[i], *facts, options, text);
    } else if (options.origin == "bottom-left") {
      at.y = layer.height - 1 - at.y;
    }
    if (at.x < 0 || at.y < 0 || at.x >= layer.width || at.y >= layer.height) {
      throw InputError(
          "--at " + text + ": outside the " + std::to_string(layer.width) +
          " x " + std::to_string(layer.height) + " layer of " + options.input);
    }
    if (at.x > kReadoutMax || at.y > kReadoutMax) {
      throw InputError("--at " + text +
                       ": beyond the readout's range of 0 to " +
                       std::to_string(kReadoutMax) + " in each direction");
    }
    out.push_back(at);
  }
  return out;
}

// What every click of a probe shares.
struct ProbeRun {
  const ProbeOptions* options;
  const ExrFile* file;
  MappingOptions mapping;
  EffectSession* session;
  EffectSettings settings;
  Window window = Window::kLayer;
};

// Prints the readout of the click at layer pixel `at` (point `given`, the
// i-th of --at) on `kind`'s pass; with --in display first the layer pixel,
// with --raw after it the file's own values. With --json, adds it to
// `readouts` instead (the "probe" document of docs/json.md).
void print_readout(ProbeRun& run, const ChannelKind& kind,
                   const MappedPass& pass, Point at, Point given, std::size_t i,
                   Json& readouts) {
  const ProbeOptions& options = *run.options;
  if (options.in == "display" && !options.json) {
    std::printf("%s\n",
                printable("display " + options.at[i] + " is layer pixel " +
                          std::to_string(at.x) + "," + std::to_string(at.y))
                    .c_str());
  }
  FrameRequest request;
  request.shown = &kind;
  // Only the layer row the clicked chunk pixel comes from is decoded (at a
  // reduced resolution the host samples every n-th row).
  request.only_row = at.y / options.downsample * options.downsample;
  request.memory_limit = memory_limit(options.source);
  FrameInput frame = load_frame(*run.file, run.mapping, request);
  for (const std::string& w : frame.warnings) messages().warning(w);
  run.settings.popup = kind.popup;
  const Readout readout = run.session->probe(std::move(frame), run.settings,
                                             at.x, at.y, run.window);
  for (const std::string& w : greyed_out_warnings(readout.greyed))
    messages().warning(w);
  const std::vector<float> raw =
      options.raw ? raw_values(*run.file, pass, at) : std::vector<float>{};
  if (options.json) {
    Json lines = Json::array();
    lines.push(readout.first).push(readout.second);
    Json entry = Json::object();
    entry.set("channel", std::string(kind.name))
        .set("at", pixel_json(given))
        .set("layer_pixel", pixel_json(at))
        .set("lines", std::move(lines));
    if (options.raw) {
      Json values = Json::array();
      for (std::size_t c = 0; c < raw.size(); ++c) {
        values.push(
            Json::object().set("name", pass.sources[c]).set("value", raw[c]));
      }
      entry.set("raw", std::move(values));
    }
    readouts.push(std::move(entry));
    return;
  }
  std::printf("%s\n%s\n", printable(readout.first).c_str(),
              printable(readout.second).c_str());
  if (options.raw) std::printf("%s\n", printable(raw_line(pass, raw)).c_str());
}

}  // namespace

int run_probe(const ProbeOptions& options) {
  std::vector<Point> points;
  for (const std::string& text : options.at) points.push_back(parse_at(text));
  ProbeRun run;
  run.options = &options;
  run.mapping = mapping_options(options.source);
  const auto opened = open_single_file(options.input);
  run.file = opened.get();
  const PassMapping mapped =
      map_passes(channel_set(run.file->info()), run.mapping, options.input);
  const std::vector<const ChannelKind*> kinds = probed_kinds(options, mapped);
  // Every point of every channel is checked before anything is printed.
  std::vector<std::vector<Point>> layer_points;
  for (const ChannelKind* kind : kinds) {
    layer_points.push_back(
        layer_points_of(*run.file, mapped.require(*kind, options.input).sources,
                        points, options));
  }
  for (const std::string& note : mapped.notes) messages().note(note);
  const EffectModule module(find_module(options.source.module));
  EffectSession session(module);
  run.session = &session;
  run.window = options.window == "comp" ? Window::kComp : Window::kLayer;
  run.settings.downsample = options.downsample;
  Json readouts = Json::array();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const MappedPass& pass = mapped.require(*kinds[k], options.input);
    for (std::size_t i = 0; i < points.size(); ++i) {
      print_readout(run, *kinds[k], pass, layer_points[k][i], points[i], i,
                    readouts);
    }
  }
  if (options.json) {
    Json out = Json::object();
    out.set("schema", kJsonSchema)
        .set("kind", "probe")
        .set("file", options.input)
        .set("in", options.in)
        .set("window", options.window)
        .set("origin", options.origin)
        .set("downsample", options.downsample)
        .set("readouts", std::move(readouts));
    std::fputs(out.text().c_str(), stdout);
  }
  return 0;
}

}  // namespace lumenrake::cli

// `lumenrake probe`: the two info-panel lines the effect writes for a click.
#include <charconv>
#include <cstdio>

#include "core/errors.h"
#include "core/text_util.h"
#include "tool/effect_run.h"
#include "tool/effect_settings.h"
#include "tool/module_path.h"
#include "tool/options.h"
#include "tool/source_options.h"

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

}  // namespace

int run_probe(const ProbeOptions& options) {
  const Point at = parse_at(options.at);
  const ChannelKind* kind = find_channel_kind(options.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  const MappingOptions mapping = mapping_options(options.source);
  FrameRequest request;
  request.shown = kind;
  // Only the layer row the clicked chunk pixel comes from is decoded (at a
  // reduced resolution the host samples every n-th row).
  request.only_row = at.y / options.downsample * options.downsample;
  request.memory_limit = memory_limit(options.source);
  FrameInput frame = load_frame(options.input, mapping, request);
  if (at.x < 0 || at.y < 0 || at.x >= frame.width || at.y >= frame.height) {
    throw InputError(
        "--at " + options.at + ": outside the " + std::to_string(frame.width) +
        " x " + std::to_string(frame.height) + " layer of " + options.input);
  }
  if (at.x > kReadoutMax || at.y > kReadoutMax) {
    throw InputError("--at " + options.at +
                     ": beyond the readout's range of 0 to " +
                     std::to_string(kReadoutMax) + " in each direction");
  }
  const EffectModule module(find_module(options.source.module));
  EffectRun run(module);
  EffectSettings settings;
  settings.popup = kind->popup;
  settings.downsample = options.downsample;
  const Readout readout =
      run.probe(std::move(frame), settings, at.x, at.y,
                options.window == "comp" ? Window::kComp : Window::kLayer);
  for (const std::string& w : readout.warnings) {
    std::fprintf(stderr, "lumenrake: warning: %s\n", printable(w).c_str());
  }
  std::printf("%s\n%s\n", printable(readout.first).c_str(),
              printable(readout.second).c_str());
  return 0;
}

}  // namespace lumenrake::cli

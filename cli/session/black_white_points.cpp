#include "session/black_white_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "diagnostics/setting_error.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

double parse_clip(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !(value >= 0.0 && value < 50.0)) {
    throw SettingError(
        Setting::kAutoRange, text,
        "expected the percentage left out at each end, 0 to under 50");
  }
  return value;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

PointPlan plan_points(const EffectOptions& options, const ChannelKind& shown) {
  PointPlan plan;
  plan.per_frame = options.range_per_frame;
  const bool asked = options.black || options.white;
  if (!options.auto_range.empty()) {
    if (asked) {
      throw SettingError(
          Setting::kAutoRange, "sets both points, so it does not go with",
          options.black ? Setting::kBlackPoint : Setting::kWhitePoint);
    }
    plan.source = PointSource::kAutoRange;
    if (options.auto_range != kAutoRangeDefault)
      plan.clip_percent = parse_clip(options.auto_range);
  } else if (asked) {
    plan.source = PointSource::kAsked;
  } else if (shown.channel_type == LR_CHANNEL_DEPTH) {
    plan.source = PointSource::kAutoRange;
  } else if (shown.channel_type == LR_CHANNEL_UNCLAMPED) {
    plan.source = PointSource::kAsRendered;
  }
  return plan;
}

std::uint32_t ranged_channel(const EffectOptions& options,
                             const ChannelKind& shown,
                             const FrameInput& frame) {
  if (shown.channel_type == LR_CHANNEL_DEPTH && options.antialias &&
      frame.find(LR_CHANNEL_DEPTH_AA)) {
    return LR_CHANNEL_DEPTH_AA;
  }
  return shown.channel_type;
}

std::optional<ValueRange> frame_range(const EffectOptions& options,
                                      const ChannelKind& shown,
                                      const FrameInput& frame,
                                      double clip_percent) {
  const ChannelData* data = frame.find(ranged_channel(options, shown, frame));
  if (!data) return std::nullopt;
  return channel_range(*data, clip_percent);
}

std::string apply_points(const PointPlan& plan, std::string_view ranged,
                         const std::optional<ValueRange>& range,
                         EffectSettings& settings) {
  switch (plan.source) {
    case PointSource::kAsRendered:
      settings.black = 0.0;
      settings.white = 1.0;
      return "black 0, white 1: the unclamped colour as rendered (set "
             "--black and --white, or --auto-range, for another range)";
    case PointSource::kAutoRange: {
      if (!range) return {};
      auto limited = [](float v) {
        return std::clamp(double(v), -kPointLimit, kPointLimit);
      };
      settings.black = limited(range->low);
      settings.white = limited(range->high);
      std::string clipped =
          plan.clip_percent == 0.0
              ? std::string("its smallest and largest value")
              : number(plan.clip_percent) + "% left out at each end";
      return "black " + number(*settings.black) + ", white " +
             number(*settings.white) + ": the auto range of " +
             std::string(ranged) + " (" + clipped + ")";
    }
    default:
      return {};
  }
}

std::string lone_point_warning(const EffectOptions& options,
                               const ChannelKind& shown,
                               const EffectSettings& rendered) {
  if (bool(options.black) == bool(options.white)) return {};
  if (shown.channel_type != LR_CHANNEL_DEPTH &&
      shown.channel_type != LR_CHANNEL_UNCLAMPED) {
    return {};
  }
  const bool black = bool(options.black);
  const double other =
      black ? rendered.white.value_or(0.0) : rendered.black.value_or(0.0);
  return std::string(black ? "--black" : "--white") + " alone: the " +
         (black ? "white" : "black") + " point stays at the effect's default " +
         number(other) + " (give " + (black ? "--white" : "--black") +
         " too, or --auto-range for both)";
}

}  // namespace lumenrake::cli

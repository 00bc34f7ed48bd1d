/*
 * Settles where a render's black and white points come from, and measures a frame's range when
 * they are automatic. The source follows from the options and the channel type alone, so a bad
 * combination fails before a frame is needed. The range is then found frame by frame, from
 * whichever depth pass that frame offers.
 */
#include "session/black_white_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "diagnostics/setting_error.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

double parse_clip(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The negated test also refuses NaN, which from_chars accepts; ptr != end refuses trailing text,
  // as in "5%". At 50, the two ends together would leave out everything.
  if (ec != std::errc() || ptr != end || !(value >= 0.0 && value < 50.0)) {
    throw SettingError(
        Setting::kAutoRange, text,
        "expected the percentage left out at each end, 0 to under 50");
  }
  return value;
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
    // The default word is not a number, so it skips parsing and clip_percent stays
    // kDefaultRangeClip.
    if (options.auto_range != kAutoRangeDefault)
      plan.clip_percent = parse_clip(options.auto_range);
  } else if (asked) {
    // One point is enough to turn off depth's automatic range.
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
  // Without the frame check, a file lacking the anti-aliased pass would give no range instead of
  // falling back to plain depth.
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

}  // namespace lumenrake::cli

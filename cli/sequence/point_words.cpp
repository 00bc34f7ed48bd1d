/*
 * Applies the chosen black and white points to a render's settings and words the lines that tell
 * the user about them. The numbers in those lines are rounded for reading, while the settings keep
 * the full doubles.
 */
#include "sequence/point_words.h"

#include <algorithm>
#include <cstdio>

#include "lumenrake_host.h"

namespace lumenrake::cli {

std::string point_number(double v) {
  char text[32];
  // Six significant digits without trailing zeros: 2.0 gives "2", 1234567 gives "1.23457e+06".
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string clipped_text(double clip_percent) {
  return clip_percent == 0.0
             ? std::string("its smallest and largest value")
             : point_number(clip_percent) + "% left out at each end";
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
      // Returns before either point is set, so a frame without a range never gets just one of them
      // replaced.
      if (!range) return {};
      settings.black = limited_point(range->low);
      settings.white = limited_point(range->high);
      // Shows the points after limited_point, which are the ones the effect gets, not the raw ends
      // of the range.
      return "black " + point_number(*settings.black) + ", white " +
             point_number(*settings.white) + ": the auto range of " +
             std::string(ranged) + " (" + clipped_text(plan.clip_percent) + ")";
    }
    default:
      return {};
  }
}

std::string lone_point_warning(const EffectOptions& options,
                               const ChannelKind& shown,
                               const EffectSettings& rendered) {
  // Equal means both were given or neither was, so no point stands alone.
  if (bool(options.black) == bool(options.white)) return {};
  if (shown.channel_type != LR_CHANNEL_DEPTH &&
      shown.channel_type != LR_CHANNEL_UNCLAMPED) {
    return {};
  }
  // The point to report is the one not given: with --black alone and a rendered white of 100, the
  // line names the white point and 100.
  const bool black = bool(options.black);
  const double other =
      black ? rendered.white.value_or(0.0) : rendered.black.value_or(0.0);
  return std::string(black ? "--black" : "--white") + " alone: the " +
         (black ? "white" : "black") + " point stays at the effect's default " +
         point_number(other) + " (give " + (black ? "--white" : "--black") +
         " too, or --auto-range for both)";
}

}  // namespace lumenrake::cli

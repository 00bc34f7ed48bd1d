#pragma once

#include <optional>
#include <span>

#include "passes/channel_data.h"

namespace lumenrake::cli {

// Black and white points read off a channel's values: the low and high
// percentile of the values that count, so that a few stray pixels (a
// firefly in the colour, a speck of depth far behind the scene) do not set
// the range. Independent of the command line, so that any front end can use
// it.

// The share of values left out at each end by default, in percent.
inline constexpr double kDefaultRangeClip = 0.1;

// Which values of a plane count.
enum class RangeValues {
  kFinite,  // every finite value
  kDepth,   // finite and nearer than background depth (kBackgroundDepth)
  kColour,  // finite and not negative (the shared exponent form holds none)
};

// The values at `clip_percent` and 100 - `clip_percent` percent of the
// sorted values that count, pooled over all the planes; with 0 the exact
// smallest and largest. `clip_percent` is taken as 0 to 50. None when no
// value counts.
std::optional<ValueRange> auto_range(
    std::span<const std::span<const float>> planes,
    double clip_percent = kDefaultRangeClip,
    RangeValues which = RangeValues::kFinite);
std::optional<ValueRange> auto_range(std::span<const float> values,
                                     double clip_percent = kDefaultRangeClip,
                                     RangeValues which = RangeValues::kFinite);

// The same over a channel as the host hands it to the effect, the values
// the effect sees: depth and anti-aliased depth leave out background depth;
// the unclamped colour is decoded from its shared exponent form and its
// three components pooled; other float channels take every finite
// component. None for a channel type that has no float values to range
// (the IDs, background colour).
std::optional<ValueRange> channel_range(
    const ChannelData& channel, double clip_percent = kDefaultRangeClip);

// The smallest range holding both.
ValueRange merged(const ValueRange& a, const ValueRange& b);

}  // namespace lumenrake::cli

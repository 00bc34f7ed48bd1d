/*
 * Finds the low and high ends of the values in float planes or in a channel's raw bytes, with an
 * optional share clipped from each end. auto_range and channel_range wrap their data in a callback
 * that feeds single values to range_of, which filters them through counts, so the range logic
 * knows nothing of storage formats. An empty result means that no value counted or that the
 * channel's bytes did not fit its description.
 */
#include "core/auto_range.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/shared_exponent.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

// Infinities and NaN never count. Depth also leaves out values from kBackgroundDepth up, which
// would stretch the range; colour leaves out negatives but keeps zero.
bool counts(float v, RangeValues which) {
  switch (which) {
    case RangeValues::kDepth:
      return std::isfinite(v) && v < kBackgroundDepth;
    case RangeValues::kColour:
      return std::isfinite(v) && v >= 0.0f;
    default:
      return std::isfinite(v);
  }
}

// The range of the values that `each(f)` calls f with, at most `count` of
// them: the exact ends in one pass, else the clipped ends from a copy of the
// values that count.
template <typename Each>
std::optional<ValueRange> range_of(std::size_t count, const Each& each,
                                   double clip_percent, RangeValues which) {
  // A percent that is NaN or infinite means no clipping, as zero does.
  const double clip =
      std::isfinite(clip_percent) ? std::clamp(clip_percent, 0.0, 50.0) : 0.0;
  if (clip == 0.0) {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    each([&](float v) {
      if (!counts(v, which)) return;
      low = std::min(low, v);
      high = std::max(high, v);
    });
    // With no value counted, the ends are still the infinities they started from, low above high;
    // a single value gives equal ends.
    if (low > high) return std::nullopt;
    return ValueRange{low, high};
  }
  std::vector<float> kept;
  kept.reserve(count);
  each([&](float v) {
    if (counts(v, which)) kept.push_back(v);
  });
  if (kept.empty()) return std::nullopt;
  // The k-th value from each end, k the clipped share of the count rounded
  // down: fewer than 1000 values at 0.1% keep their exact ends.
  const std::size_t k = std::min(
      kept.size() - 1, static_cast<std::size_t>(
                           static_cast<double>(kept.size()) * clip / 100.0));
  // With 2000 values and a clip of 1, k is 20, so the ends are indices 20 and 1979 of the sorted
  // order.
  const auto low = kept.begin() + static_cast<std::ptrdiff_t>(k);
  const auto high = kept.end() - 1 - static_cast<std::ptrdiff_t>(k);
  std::nth_element(kept.begin(), low, kept.end());
  // Read now, since the next partition may move another value into this position.
  const float low_value = *low;
  // Every value after `low` is at or above it, so the high end is among
  // them.
  std::nth_element(low, high, kept.end());
  return ValueRange{low_value, *high};
}

}  // namespace

std::optional<ValueRange> auto_range(
    std::span<const std::span<const float>> planes, double clip_percent,
    RangeValues which) {
  std::size_t count = 0;
  for (std::span<const float> p : planes) count += p.size();
  return range_of(
      count,
      [&](const auto& f) {
        for (std::span<const float> p : planes) {
          for (float v : p) f(v);
        }
      },
      clip_percent, which);
}

std::optional<ValueRange> auto_range(std::span<const float> values,
                                     double clip_percent, RangeValues which) {
  return auto_range(std::span<const std::span<const float>>(&values, 1),
                    clip_percent, which);
}

std::optional<ValueRange> channel_range(const ChannelData& channel,
                                        double clip_percent) {
  const std::size_t pixels = static_cast<std::size_t>(channel.width) *
                             static_cast<std::size_t>(channel.height);
  const std::uint8_t* bytes = channel.bytes.data();
  if (channel.channel_type == LR_CHANNEL_UNCLAMPED) {
    // Four bytes a pixel are needed; a shorter buffer gives no range instead of a read past its
    // end.
    if (channel.bytes.size() < pixels * 4) return std::nullopt;
    return range_of(
        pixels * 3,
        [&](const auto& f) {
          for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* e = bytes + 4 * i;
            for (double c : decode_shared_exponent({e[0], e[1], e[2], e[3]}))
              f(static_cast<float>(c));
          }
        },
        clip_percent, RangeValues::kColour);
  }
  if (channel.data_type != LR_DATA_FLOAT32) return std::nullopt;
  // A negative dimension counts as zero values, which ends in no range.
  const std::size_t count =
      pixels * static_cast<std::size_t>(std::max(channel.dimension, 0));
  if (channel.bytes.size() < count * sizeof(float)) return std::nullopt;
  const bool depth = channel.channel_type == LR_CHANNEL_DEPTH ||
                     channel.channel_type == LR_CHANNEL_DEPTH_AA;
  return range_of(
      count,
      [&](const auto& f) {
        for (std::size_t i = 0; i < count; ++i) {
          float v;
          // Copied bytewise because the byte buffer need not be aligned for float.
          std::memcpy(&v, bytes + i * sizeof v, sizeof v);
          f(v);
        }
      },
      clip_percent, depth ? RangeValues::kDepth : RangeValues::kFinite);
}

// Spans both ranges: 1 to 5 and 3 to 9 give 1 to 9. Clipped ends are not clipped again over the
// pooled values.
ValueRange merged(const ValueRange& a, const ValueRange& b) {
  return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

}  // namespace lumenrake::cli

#include "passes/auto_range.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "lumenrake_host.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {

namespace {

// The values that count lie in [low, high]: two comparisons, which a value
// that is not a number fails, and which the compiler can vectorise.
struct Counted {
  float low, high;
};

Counted counted(RangeValues which) {
  constexpr float kMax = std::numeric_limits<float>::max();
  switch (which) {
    case RangeValues::kDepth:
      return {-kMax, std::nextafter(kBackgroundDepth, 0.0f)};
    case RangeValues::kColour:
      return {0.0f, kMax};
    default:
      return {-kMax, kMax};
  }
}

struct Ends {
  float low, high;
  std::size_t count;
};

// The smallest and largest of the values in [lo, hi], and how many there
// are; in plain locals, so that the compiler keeps them in registers.
Ends ends_of(const float* values, std::size_t size, float lo, float hi) {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const float v = values[i];
    const bool ok = v >= lo && v <= hi;
    low = ok && v < low ? v : low;
    high = ok && v > high ? v : high;
    count += ok;
  }
  return {low, high, count};
}

// Values copied or decoded at a time from a channel's bytes.
constexpr std::size_t kChunk = 4096;

// Bins of the histogram that narrows down where the percentiles lie.
constexpr std::size_t kBins = 4096;

// The range of the values in the chunks that `each(f)` calls f with (spans
// of floats; kept small when they are copies). The exact ends take
// one pass. The clipped ends take two more and no copy of the data: a
// histogram of the values between the ends finds the bin that holds the
// k-th value from each end, and only the values of those two bins are
// gathered and selected from, so the result is exactly the k-th value.
template <typename Each>
std::optional<ValueRange> range_of(const Each& each, double clip_percent,
                                   RangeValues which) {
  const double clip =
      std::isfinite(clip_percent) ? std::clamp(clip_percent, 0.0, 50.0) : 0.0;
  const Counted c = counted(which);
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  std::size_t n = 0;
  each([&](std::span<const float> chunk) {
    const Ends e = ends_of(chunk.data(), chunk.size(), c.low, c.high);
    low = std::min(low, e.low);
    high = std::max(high, e.high);
    n += e.count;
  });
  if (n == 0) return std::nullopt;
  // The k-th value from each end, k the clipped share of the count rounded
  // down: fewer than 1000 values at 0.1% keep their exact ends.
  const std::size_t k = std::min(
      n - 1, static_cast<std::size_t>(static_cast<double>(n) * clip / 100.0));
  if (k == 0 || low == high) return ValueRange{low, high};

  // Bin of a counted value. The scale is worked out in double, so that it
  // stays finite and above zero for a range as wide as the floats' own;
  // v - low may then overflow to infinity, which lands in the last bin.
  const float scale =
      static_cast<float>(double(kBins) / (double(high) - double(low)));
  auto bin_of = [&](float v) {
    const float at = (v - low) * scale;
    return at < float(kBins) ? static_cast<std::size_t>(at) : kBins - 1;
  };
  std::vector<std::size_t> histogram(kBins, 0);
  each([&](std::span<const float> chunk) {
    for (float v : chunk) {
      if (v >= c.low && v <= c.high) ++histogram[bin_of(v)];
    }
  });
  // The bins of the k-th value from the bottom (rank k) and from the top
  // (rank n - 1 - k), and the ranks within them.
  auto locate = [&](std::size_t rank) {
    std::size_t below = 0, b = 0;
    while (below + histogram[b] <= rank) below += histogram[b++];
    return std::pair{b, rank - below};
  };
  // Plain variables rather than structured bindings, which clang 14 (the
  // fuzz build) cannot capture in the lambda below.
  const std::pair<std::size_t, std::size_t> low_at_bin = locate(k);
  const std::pair<std::size_t, std::size_t> high_at_bin = locate(n - 1 - k);
  const std::size_t low_bin = low_at_bin.first, low_rank = low_at_bin.second;
  const std::size_t high_bin = high_at_bin.first,
                    high_rank = high_at_bin.second;
  std::vector<float> low_values, high_values;
  low_values.reserve(histogram[low_bin]);
  if (high_bin != low_bin) high_values.reserve(histogram[high_bin]);
  each([&](std::span<const float> chunk) {
    for (float v : chunk) {
      if (!(v >= c.low && v <= c.high)) continue;
      const std::size_t b = bin_of(v);
      if (b == low_bin) low_values.push_back(v);
      if (b == high_bin && high_bin != low_bin) high_values.push_back(v);
    }
  });
  std::vector<float>& high_set = high_bin == low_bin ? low_values : high_values;
  const auto low_at =
      low_values.begin() + static_cast<std::ptrdiff_t>(low_rank);
  std::nth_element(low_values.begin(), low_at, low_values.end());
  const float low_value = *low_at;
  const auto high_at =
      high_set.begin() + static_cast<std::ptrdiff_t>(high_rank);
  std::nth_element(high_set.begin(), high_at, high_set.end());
  return ValueRange{low_value, *high_at};
}

}  // namespace

std::optional<ValueRange> auto_range(
    std::span<const std::span<const float>> planes, double clip_percent,
    RangeValues which) {
  return range_of(
      [&](const auto& f) {
        for (std::span<const float> p : planes) f(p);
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
  const std::uint8_t* bytes = channel.rows();
  if (channel.channel_type == LR_CHANNEL_UNCLAMPED) {
    if (channel.rows_size() < pixels * 4) return std::nullopt;
    return range_of(
        [&](const auto& f) {
          std::array<float, 3 * kChunk> chunk;
          for (std::size_t i = 0; i < pixels; i += kChunk) {
            const std::size_t end = std::min(pixels, i + kChunk);
            for (std::size_t j = i; j < end; ++j) {
              const std::uint8_t* e = bytes + 4 * j;
              const auto rgb = decode_shared_exponent({e[0], e[1], e[2], e[3]});
              for (int k = 0; k < 3; ++k)
                chunk[3 * (j - i) + k] = static_cast<float>(rgb[k]);
            }
            f(std::span<const float>(chunk.data(), 3 * (end - i)));
          }
        },
        clip_percent, RangeValues::kColour);
  }
  if (channel.data_type != LR_DATA_FLOAT32) return std::nullopt;
  const std::size_t count =
      pixels * static_cast<std::size_t>(std::max(channel.dimension, 0));
  if (channel.rows_size() < count * sizeof(float)) return std::nullopt;
  const bool depth = channel.channel_type == LR_CHANNEL_DEPTH ||
                     channel.channel_type == LR_CHANNEL_DEPTH_AA;
  return range_of(
      [&](const auto& f) {
        // The host's bytes, copied out as floats a chunk at a time.
        std::array<float, kChunk> chunk;
        for (std::size_t i = 0; i < count; i += kChunk) {
          const std::size_t n = std::min(count - i, kChunk);
          std::memcpy(chunk.data(), bytes + i * sizeof(float),
                      n * sizeof(float));
          f(std::span<const float>(chunk.data(), n));
        }
      },
      clip_percent, depth ? RangeValues::kDepth : RangeValues::kFinite);
}

ValueRange merged(const ValueRange& a, const ValueRange& b) {
  return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

}  // namespace lumenrake::cli

#pragma once

#include <cstdint>
#include <memory>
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

// The values of a channel of this type that its auto range counts: depth
// and anti-aliased depth leave out background depth, the unclamped colour
// takes no negative values, other float channels take every finite one.
RangeValues counted_values(std::uint32_t channel_type);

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

// What the auto range of a float channel takes from its values, counted
// piece by piece as the pieces are decoded (each on the thread that decoded
// it, while its values are fresh in that thread's cache): how many values
// count, their ends, a histogram by the leading bits of their order, and
// each piece's smallest and largest. The range then needs one more look at
// only the pieces that can hold its percentiles, instead of three passes
// over the whole channel. Pieces lie at offsets from the channel's first
// row, so a copy of the channel's bytes can be ranged with it.
class RangeTally {
 public:
  // Values of the channel: elements `element` bytes apart, `components`
  // floats each, rows `row_stride` bytes apart.
  RangeTally(RangeValues which, std::size_t element, std::size_t row_stride,
             int components);
  ~RangeTally();
  RangeTally(const RangeTally&) = delete;
  RangeTally& operator=(const RangeTally&) = delete;

  // Threads numbered 0 .. workers - 1 add pieces; before the first piece.
  void start(int workers);
  // Columns x0 .. x0 + width - 1 of rows row .. row + rows - 1 of the
  // channel at `rows_start` (its first row), counted by thread `worker`.
  void add(int worker, const std::uint8_t* rows_start, int x0, int width,
           int row, int rows);

  // Bytes a tally holds per thread while it counts.
  static std::uint64_t bytes_per_worker();

  // The channel's auto range (auto_range's result) from the tally and one
  // look at the channel's bytes at `rows_start`, or nothing when the tally
  // cannot settle it alone (a point at zero, whose sign the full passes
  // choose): `settled` false.
  struct Result {
    bool settled = false;
    std::optional<ValueRange> range;
  };
  Result range(const std::uint8_t* rows_start, double clip_percent) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The smallest range holding both.
ValueRange merged(const ValueRange& a, const ValueRange& b);

}  // namespace lumenrake::cli

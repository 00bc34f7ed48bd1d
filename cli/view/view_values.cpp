/*
 * Turns the packed bytes of a channel into doubles for a pixel readout, a value range and a
 * histogram. The public functions share one decoder, which checks no bounds itself, so each caller
 * first compares its elements with the byte count that rows_size gives. That count is zero when
 * the buffer holds less than twice the channel's room, and the results are then empty, absent or
 * zero counts.
 */
#include "view/view_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {

namespace {

// Copies the bytes because p may not be aligned for T, where a cast pointer would be undefined.
template <typename T>
T read_as(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The bytes of the rows; none for a channel whose bytes went elsewhere.
std::size_t rows_size(const ChannelData& c) {
  return c.bytes.size() >= 2 * c.room ? c.rows_size() : 0;
}

bool is_shared_exponent(const ChannelData& c) {
  return c.channel_type == LR_CHANNEL_UNCLAMPED && c.dimension == 4 &&
         c.data_type == LR_DATA_UINT8;
}

// Calls `use` with each value of element `i` (pixels counted row by row).
template <typename Use>
void for_element(const ChannelData& c, std::size_t i, Use&& use) {
  const std::uint8_t* p =
      c.rows() + i * static_cast<std::size_t>(c.dimension) *
                     static_cast<std::size_t>(c.component_size());
  // The four bytes encode one colour together, so they are decoded as a unit and not passed on one
  // by one.
  if (is_shared_exponent(c)) {
    for (double v : decode_shared_exponent({p[0], p[1], p[2], p[3]})) use(v);
    return;
  }
  for (int k = 0; k < c.dimension; ++k) {
    switch (c.data_type) {
      case LR_DATA_FLOAT32:
        use(read_as<float>(p + 4 * k));
        break;
      case LR_DATA_UINT16:
        use(read_as<std::uint16_t>(p + 2 * k));
        break;
      default:
        use(p[k]);
        break;
    }
  }
}

}  // namespace

std::vector<double> element_values(const ChannelData& channel, int x, int y) {
  std::vector<double> out;
  if (x < 0 || y < 0 || x >= channel.width || y >= channel.height) return out;
  const std::size_t i = static_cast<std::size_t>(y) * channel.width + x;
  // Compares the end of the element, not its start: at width 4, pixel (1, 2) is element 9, and one
  // float component needs 40 bytes.
  if ((i + 1) * channel.dimension * channel.component_size() >
      rows_size(channel)) {
    return out;
  }
  for_element(channel, i, [&](double v) { out.push_back(v); });
  return out;
}

std::string element_text(const ChannelData& channel, int x, int y) {
  const bool integers =
      channel.data_type != LR_DATA_FLOAT32 && !is_shared_exponent(channel);
  std::string out;
  for (double v : element_values(channel, x, y)) {
    char text[32];
    // Nine significant digits are enough to tell any two 32-bit floats apart.
    std::snprintf(text, sizeof text, integers ? "%.0f" : "%.9g", v);
    out += (out.empty() ? "" : ", ") + std::string(text);
  }
  return out;
}

std::optional<std::pair<double, double>> value_extent(
    const ChannelData& channel) {
  if (const auto range = channel_range(channel, 0.0))
    return std::pair<double, double>(range->low, range->high);
  // Only plain integer channels go on to the full scan; for float or shared-exponent data, no
  // range from channel_range is the final answer.
  if (channel.data_type == LR_DATA_FLOAT32 || is_shared_exponent(channel))
    return std::nullopt;
  const std::size_t element =
      static_cast<std::size_t>(channel.dimension) *
      static_cast<std::size_t>(channel.component_size());
  if (element == 0 || rows_size(channel) < element) return std::nullopt;
  double low = 0, high = 0;
  bool any = false;
  for (std::size_t i = 0; i < rows_size(channel) / element; ++i) {
    for_element(channel, i, [&](double v) {
      // The first value seeds both ends, so the initial zeros never enter the result.
      low = any ? std::min(low, v) : v;
      high = any ? std::max(high, v) : v;
      any = true;
    });
  }
  if (!any) return std::nullopt;
  return std::pair(low, high);
}

std::vector<std::uint32_t> value_histogram(const ChannelData& channel,
                                           double low, double high, int bins) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(bins), 0);
  const std::size_t element =
      static_cast<std::size_t>(channel.dimension) *
      static_cast<std::size_t>(channel.component_size());
  if (bins <= 0 || element == 0 || !(high >= low)) return counts;
  const std::size_t n = rows_size(channel) / element;
  // When low equals high, the zero scale avoids a division by zero and puts matching values in bin
  // 0.
  const double scale = high > low ? bins / (high - low) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for_element(channel, i, [&](double v) {
      // Written as a negation so that NaN is dropped too, before the cast to an unsigned index.
      if (!(v >= low && v <= high)) return;
      const auto bin = static_cast<std::size_t>((v - low) * scale);
      // With 4 bins over 0 to 1, 0.5 falls in bin 2, while 1 gives 4 and is clamped to bin 3.
      ++counts[std::min(bin, counts.size() - 1)];
    });
  }
  return counts;
}

}  // namespace lumenrake::cli

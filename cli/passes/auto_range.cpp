#include "passes/auto_range.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "diagnostics/core_count.h"
#include "imageio/shared_work.h"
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

// The bins of the histogram between the exact ends of the counted values.
// The scale is worked out in double, so that it stays finite and above zero
// for a range as wide as the floats' own; v - low may then overflow to
// infinity, which lands in the last bin.
struct Bins {
  float low;
  float scale;

  Bins(float lo, float hi)
      : low(lo),
        scale(static_cast<float>(double(kBins) / (double(hi) - double(lo)))) {}
  std::size_t of(float v) const {
    const float at = (v - low) * scale;
    return at < float(kBins) ? static_cast<std::size_t>(at) : kBins - 1;
  }
};

// A rank among the counted values: its bin, and its rank within the bin.
struct BinRank {
  std::size_t bin;
  std::size_t rank;
};

BinRank locate(const std::vector<std::size_t>& histogram, std::size_t rank) {
  std::size_t below = 0, b = 0;
  while (below + histogram[b] <= rank) below += histogram[b++];
  return {b, rank - below};
}

// The value of rank `at.rank` among `values` (reordered).
float select(std::vector<float>& values, const BinRank& at) {
  const auto nth = values.begin() + static_cast<std::ptrdiff_t>(at.rank);
  std::nth_element(values.begin(), nth, values.end());
  return *nth;
}

// The values gathered in parts, one after another (`size` of them in all).
std::vector<float> joined_values(const std::vector<std::vector<float>>& parts,
                                 std::size_t size) {
  std::vector<float> values;
  values.reserve(size);
  for (const std::vector<float>& part : parts)
    values.insert(values.end(), part.begin(), part.end());
  return values;
}

// Items (values or pixels) below which one thread ranges them all.
constexpr std::size_t kItemsPerThread = std::size_t{1} << 18;

std::size_t parts_of(std::size_t items) {
  const std::size_t cores = std::size_t(core_count());
  return std::clamp<std::size_t>(items / kItemsPerThread, 1, cores);
}

// Runs `part(p, begin, end)` over [0, items) cut into parts, as many as the
// cores and the items allow, each starting on a chunk; the parts are taken
// by the shared helpers (as many threads as parts at most) and the calling
// thread. The parts do not depend on the threads that take them.
template <typename Part>
void in_parts(std::size_t items, const Part& part) {
  const std::size_t parts = parts_of(items);
  auto edge = [&](std::size_t p) {
    return p == parts ? items : items / parts * p / kChunk * kChunk;
  };
  std::atomic<std::size_t> next{0};
  share_work(static_cast<int>(parts), [&] {
    for (std::size_t p = next++; p < parts; p = next++) {
      part(p, edge(p), edge(p + 1));
    }
  });
}

// The k-th counted value from each end, given the exact ends: a histogram
// of the values finds the bins that hold them, and only the values of those
// two bins are gathered and selected from. Each part of the items has its
// own histogram and gathered values, joined after; the k-th value does not
// depend on the order they were gathered in.
template <typename Each>
ValueRange clipped_ends(const Each& each, std::size_t items, const Counted& c,
                        Ends ends, std::size_t k) {
  const Bins bins(ends.low, ends.high);
  const std::size_t parts = parts_of(items);
  std::vector<std::vector<std::size_t>> histograms(
      parts, std::vector<std::size_t>(kBins, 0));
  in_parts(items, [&](std::size_t p, std::size_t begin, std::size_t end) {
    std::vector<std::size_t>& histogram = histograms[p];
    each(begin, end, [&](std::span<const float> chunk) {
      for (float v : chunk) {
        if (v >= c.low && v <= c.high) ++histogram[bins.of(v)];
      }
    });
  });
  std::vector<std::size_t>& histogram = histograms[0];
  for (std::size_t p = 1; p < parts; ++p) {
    for (std::size_t b = 0; b < kBins; ++b) histogram[b] += histograms[p][b];
  }
  // The k-th value from the bottom (rank k) and from the top (rank n - 1 -
  // k).
  const BinRank low_at = locate(histogram, k);
  const BinRank high_at = locate(histogram, ends.count - 1 - k);
  const bool one_bin = high_at.bin == low_at.bin;
  std::vector<std::vector<float>> lows(parts), highs(parts);
  in_parts(items, [&](std::size_t p, std::size_t begin, std::size_t end) {
    std::vector<float>& low_values = lows[p];
    std::vector<float>& high_values = highs[p];
    each(begin, end, [&](std::span<const float> chunk) {
      for (float v : chunk) {
        if (!(v >= c.low && v <= c.high)) continue;
        const std::size_t b = bins.of(v);
        if (b == low_at.bin) low_values.push_back(v);
        if (b == high_at.bin && !one_bin) high_values.push_back(v);
      }
    });
  });
  std::vector<float> low_values = joined_values(lows, histogram[low_at.bin]);
  const float low_value = select(low_values, low_at);
  if (one_bin) return ValueRange{low_value, select(low_values, high_at)};
  std::vector<float> high_values = joined_values(highs, histogram[high_at.bin]);
  return ValueRange{low_value, select(high_values, high_at)};
}

// The range of the `items` values or pixels whose floats `each(begin, end,
// f)` calls f with for [begin, end) (spans of floats; kept small when they
// are copies), in parts on several threads. The exact ends take one pass.
// The clipped ends take two more and no copy of the data (clipped_ends), so
// the result is exactly the k-th value.
// The k-th value from each end that the range takes of n counted values:
// the clipped share of the count rounded down, so that fewer than 1000
// values at 0.1% keep their exact ends.
std::size_t clipped_rank(std::size_t n, double clip_percent) {
  const double clip =
      std::isfinite(clip_percent) ? std::clamp(clip_percent, 0.0, 50.0) : 0.0;
  return std::min(
      n - 1, static_cast<std::size_t>(static_cast<double>(n) * clip / 100.0));
}

template <typename Each>
std::optional<ValueRange> range_of(const Each& each, std::size_t items,
                                   double clip_percent, RangeValues which) {
  const Counted c = counted(which);
  std::vector<Ends> part_ends(parts_of(items),
                              Ends{std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 0});
  in_parts(items, [&](std::size_t p, std::size_t begin, std::size_t end) {
    Ends& ends = part_ends[p];
    each(begin, end, [&](std::span<const float> chunk) {
      const Ends e = ends_of(chunk.data(), chunk.size(), c.low, c.high);
      ends.low = std::min(ends.low, e.low);
      ends.high = std::max(ends.high, e.high);
      ends.count += e.count;
    });
  });
  Ends ends = part_ends[0];
  for (std::size_t p = 1; p < part_ends.size(); ++p) {
    ends.low = std::min(ends.low, part_ends[p].low);
    ends.high = std::max(ends.high, part_ends[p].high);
    ends.count += part_ends[p].count;
  }
  const std::size_t n = ends.count;
  if (n == 0) return std::nullopt;
  const std::size_t k = clipped_rank(n, clip_percent);
  if (k == 0 || ends.low == ends.high) return ValueRange{ends.low, ends.high};
  return clipped_ends(each, items, c, ends, k);
}

// Order keys of floats: unsigned integers that order as the values do,
// with -0 taken as +0.
std::uint32_t order_key(float value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if (bits == 0x80000000u) bits = 0;
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float key_value(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu
                                                       : ~key);
}

// The tally's histogram: by the leading 16 bits of the order key (sign,
// exponent and seven bits of the fraction).
constexpr int kKeyShift = 16;
constexpr std::size_t kKeyBins = std::size_t{1} << (32 - kKeyShift);

}  // namespace

struct RangeTally::Impl {
  Counted counted;
  std::size_t element = 0;
  std::size_t row_stride = 0;
  int components = 1;

  // A piece of the channel, with the order keys of its smallest and largest
  // counted values (none counted: smallest above largest).
  struct Piece {
    std::size_t offset;  // of its first value from the channel's first row
    int width, rows;
    std::uint32_t low_key, high_key;
  };
  struct Worker {
    std::vector<std::uint32_t> histogram;  // kKeyBins, once it adds a piece
    std::vector<Piece> pieces;
  };
  std::vector<Worker> workers;

  template <typename F>
  void each_value(const std::uint8_t* rows_start, const Piece& piece,
                  const F& f) const {
    for (int y = 0; y < piece.rows; ++y) {
      const std::uint8_t* row =
          rows_start + piece.offset + static_cast<std::size_t>(y) * row_stride;
      for (int x = 0; x < piece.width; ++x) {
        for (int c = 0; c < components; ++c) {
          float v;
          std::memcpy(&v,
                      row + static_cast<std::size_t>(x) * element +
                          static_cast<std::size_t>(c) * sizeof(float),
                      sizeof v);
          f(v);
        }
      }
    }
  }
};

RangeTally::RangeTally(RangeValues which, std::size_t element,
                       std::size_t row_stride, int components)
    : impl_(std::make_unique<Impl>()) {
  impl_->counted = counted(which);
  impl_->element = element;
  impl_->row_stride = row_stride;
  impl_->components = std::max(components, 1);
}

RangeTally::~RangeTally() = default;

std::uint64_t RangeTally::bytes_per_worker() {
  return kKeyBins * sizeof(std::uint32_t);
}

void RangeTally::start(int workers) {
  impl_->workers.assign(static_cast<std::size_t>(std::max(workers, 1)), {});
}

void RangeTally::add(int worker, const std::uint8_t* rows_start, int x0,
                     int width, int row, int rows) {
  Impl& t = *impl_;
  Impl::Worker& w = t.workers.at(static_cast<std::size_t>(worker));
  if (w.histogram.empty()) w.histogram.assign(kKeyBins, 0);
  Impl::Piece piece{static_cast<std::size_t>(row) * t.row_stride +
                        static_cast<std::size_t>(x0) * t.element,
                    width, rows, std::numeric_limits<std::uint32_t>::max(), 0};
  std::uint32_t low = piece.low_key, high = piece.high_key;
  std::uint32_t* histogram = w.histogram.data();
  const Counted c = t.counted;
  t.each_value(rows_start, piece, [&](float v) {
    if (!(v >= c.low && v <= c.high)) return;
    const std::uint32_t key = order_key(v);
    ++histogram[key >> kKeyShift];
    low = std::min(low, key);
    high = std::max(high, key);
  });
  piece.low_key = low;
  piece.high_key = high;
  w.pieces.push_back(piece);
}

RangeTally::Result RangeTally::range(const std::uint8_t* rows_start,
                                     double clip_percent) const {
  const Impl& t = *impl_;
  std::vector<std::uint64_t> histogram(kKeyBins, 0);
  std::uint32_t low_key = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t high_key = 0;
  std::vector<const Impl::Piece*> pieces;
  for (const Impl::Worker& w : t.workers) {
    if (w.histogram.empty()) continue;
    for (std::size_t b = 0; b < kKeyBins; ++b) histogram[b] += w.histogram[b];
    for (const Impl::Piece& p : w.pieces) {
      if (p.low_key > p.high_key) continue;  // none counted
      low_key = std::min(low_key, p.low_key);
      high_key = std::max(high_key, p.high_key);
      pieces.push_back(&p);
    }
  }
  std::uint64_t n = 0;
  for (std::uint64_t count : histogram) n += count;
  Result out;
  if (n == 0) {
    out.settled = true;
    return out;
  }
  const float low = key_value(low_key), high = key_value(high_key);
  // Which zero the full passes keep depends on the order they meet the
  // values in.
  const bool zero = low == 0.0f || high == 0.0f;
  const std::size_t k = clipped_rank(static_cast<std::size_t>(n), clip_percent);
  if (k == 0 || low == high) {
    out.settled = !zero;
    out.range = ValueRange{low, high};
    return out;
  }
  std::vector<std::size_t> counts(histogram.begin(), histogram.end());
  const BinRank low_at = locate(counts, k);
  const BinRank high_at = locate(counts, static_cast<std::size_t>(n) - 1 - k);
  // Only pieces whose counted values reach into one of the two bins.
  auto reaches = [](const Impl::Piece* p, std::size_t bin) {
    return (p->low_key >> kKeyShift) <= bin &&
           bin <= (p->high_key >> kKeyShift);
  };
  std::vector<const Impl::Piece*> looked;
  for (const Impl::Piece* p : pieces) {
    if (reaches(p, low_at.bin) || reaches(p, high_at.bin)) looked.push_back(p);
  }
  const bool one_bin = low_at.bin == high_at.bin;
  const std::size_t threads = std::clamp<std::size_t>(
      looked.size(), 1, static_cast<std::size_t>(core_count()));
  std::vector<std::vector<float>> lows(threads), highs(threads);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> joined{0};
  share_work(static_cast<int>(threads), [&] {
    const std::size_t thread = joined++;
    std::vector<float>& low_values = lows[thread];
    std::vector<float>& high_values = highs[thread];
    const Counted c = t.counted;
    for (std::size_t i = next++; i < looked.size(); i = next++) {
      t.each_value(rows_start, *looked[i], [&](float v) {
        if (!(v >= c.low && v <= c.high)) return;
        const std::size_t b = order_key(v) >> kKeyShift;
        if (b == low_at.bin) low_values.push_back(v);
        if (b == high_at.bin && !one_bin) high_values.push_back(v);
      });
    }
  });
  std::vector<float> low_values = joined_values(lows, counts[low_at.bin]);
  std::vector<float> high_values =
      one_bin ? std::vector<float>{}
              : joined_values(highs, counts[high_at.bin]);
  // The bins hold what the tally counted, unless the bytes changed since.
  if (low_values.size() != counts[low_at.bin] ||
      (!one_bin && high_values.size() != counts[high_at.bin])) {
    return out;
  }
  const float low_value = select(low_values, low_at);
  const float high_value = select(one_bin ? low_values : high_values, high_at);
  out.settled = low_value != 0.0f && high_value != 0.0f;
  out.range = ValueRange{low_value, high_value};
  return out;
}

std::optional<ValueRange> auto_range(
    std::span<const std::span<const float>> planes, double clip_percent,
    RangeValues which) {
  // The planes one after another, as one run of values.
  std::size_t items = 0;
  for (std::span<const float> p : planes) items += p.size();
  return range_of(
      [&](std::size_t begin, std::size_t end, const auto& f) {
        std::size_t at = 0;
        for (std::span<const float> p : planes) {
          const std::size_t first = std::max(begin, at);
          const std::size_t last = std::min(end, at + p.size());
          if (first < last) f(p.subspan(first - at, last - first));
          at += p.size();
        }
      },
      items, clip_percent, which);
}

std::optional<ValueRange> auto_range(std::span<const float> values,
                                     double clip_percent, RangeValues which) {
  return auto_range(std::span<const std::span<const float>>(&values, 1),
                    clip_percent, which);
}

RangeValues counted_values(std::uint32_t channel_type) {
  switch (channel_type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_DEPTH_AA:
      return RangeValues::kDepth;
    case LR_CHANNEL_UNCLAMPED:
      return RangeValues::kColour;
    default:
      return RangeValues::kFinite;
  }
}

std::optional<ValueRange> channel_range(const ChannelData& channel,
                                        double clip_percent) {
  const std::size_t pixels = static_cast<std::size_t>(channel.width) *
                             static_cast<std::size_t>(channel.height);
  const std::uint8_t* bytes = channel.rows();
  if (channel.channel_type == LR_CHANNEL_UNCLAMPED) {
    if (channel.rows_size() < pixels * 4) return std::nullopt;
    return range_of(
        [&](std::size_t begin, std::size_t last, const auto& f) {
          std::array<float, 3 * kChunk> chunk;
          for (std::size_t i = begin; i < last; i += kChunk) {
            const std::size_t end = std::min(last, i + kChunk);
            for (std::size_t j = i; j < end; ++j) {
              const std::uint8_t* e = bytes + 4 * j;
              const auto rgb = decode_shared_exponent({e[0], e[1], e[2], e[3]});
              for (int k = 0; k < 3; ++k)
                chunk[3 * (j - i) + k] = static_cast<float>(rgb[k]);
            }
            f(std::span<const float>(chunk.data(), 3 * (end - i)));
          }
        },
        pixels, clip_percent, counted_values(channel.channel_type));
  }
  if (channel.data_type != LR_DATA_FLOAT32) return std::nullopt;
  const std::size_t count =
      pixels * static_cast<std::size_t>(std::max(channel.dimension, 0));
  if (channel.rows_size() < count * sizeof(float)) return std::nullopt;
  if (channel.tally) {
    const RangeTally::Result tallied =
        channel.tally->range(bytes, clip_percent);
    if (tallied.settled) return tallied.range;
  }
  return range_of(
      [&](std::size_t begin, std::size_t last, const auto& f) {
        // The host's bytes, copied out as floats a chunk at a time.
        std::array<float, kChunk> chunk;
        for (std::size_t i = begin; i < last; i += kChunk) {
          const std::size_t n = std::min(last - i, kChunk);
          std::memcpy(chunk.data(), bytes + i * sizeof(float),
                      n * sizeof(float));
          f(std::span<const float>(chunk.data(), n));
        }
      },
      count, clip_percent, counted_values(channel.channel_type));
}

ValueRange merged(const ValueRange& a, const ValueRange& b) {
  return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

}  // namespace lumenrake::cli

// The auto range: which values count, and the percentile that keeps a few
// stray pixels from setting the points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// 2000 depth values 5 .. 31 in steps, with two specks far behind and one
// in front, which 0.1% (2 of 2000 at each end) leaves out.
std::vector<float> depth_with_specks() {
  std::vector<float> v;
  for (int i = 0; i < 2000; ++i) v.push_back(5.0f + 26.0f * i / 1999.0f);
  v[10] = 4000.0f;
  v[20] = 3000.0f;
  v[30] = -50.0f;
  return v;
}

TEST(AutoRange, WhichValuesCountAndWhereTheEndsAre) {
  const std::vector<float> specks = depth_with_specks();
  struct Case {
    const char* what;
    std::vector<float> values;
    double clip;
    RangeValues which;
    float low, high;
  } cases[] = {
      {"exact ends leave out background and non-finite depth",
       {3.5f, 1e10f, 1e9f, kInf, -2.0f, std::nanf("")},
       0.0,
       RangeValues::kDepth,
       -2.0f,
       3.5f},
      {"every finite value counts outside depth",
       {3.5f, 1e10f, -kInf},
       0.0,
       RangeValues::kFinite,
       3.5f,
       1e10f},
      {"colour leaves out negatives",
       {-1.0f, 0.25f, 19.1f},
       0.0,
       RangeValues::kColour,
       0.25f,
       19.1f},
      {"too few values for 0.1% to leave any out",
       {1.0f, 2.0f, 900.0f},
       kDefaultRangeClip,
       RangeValues::kDepth,
       1.0f,
       900.0f},
      // Sorted, the specks are the two values at each end that 0.1% drops.
      {"0.1% leaves out the specks", specks, kDefaultRangeClip,
       RangeValues::kDepth, specks[1], specks[1999]},
      {"0 keeps them", specks, 0.0, RangeValues::kDepth, -50.0f, 4000.0f},
      {"a share over 50 is taken as 50, the median at both ends",
       {1.0f, 2.0f, 3.0f},
       80.0,
       RangeValues::kFinite,
       2.0f,
       2.0f},
  };
  for (const Case& c : cases) {
    const auto range = auto_range(c.values, c.clip, c.which);
    ASSERT_TRUE(range) << c.what;
    EXPECT_FLOAT_EQ(range->low, c.low) << c.what;
    EXPECT_FLOAT_EQ(range->high, c.high) << c.what;
  }
}

TEST(AutoRange, NoneWhenNothingCounts) {
  const std::vector<float> empty_sky = {1e10f, std::nanf(""), 1e9f};
  EXPECT_FALSE(auto_range(empty_sky, 0.0, RangeValues::kDepth));
  EXPECT_FALSE(auto_range(empty_sky, 5.0, RangeValues::kDepth));
  EXPECT_FALSE(auto_range(std::vector<float>{}, 0.0, RangeValues::kFinite));
}

TEST(AutoRange, ChannelRangeReadsWhatTheEffectSees) {
  // Shared-exponent colour: the components as they decode, pooled.
  ChannelData colour;
  colour.channel_type = LR_CHANNEL_UNCLAMPED;
  colour.data_type = LR_DATA_UINT8;
  colour.width = 2;
  colour.height = 1;
  colour.dimension = 4;
  for (const auto& [r, g, b] :
       {std::array{0.5f, 0.25f, 0.0f}, std::array{19.0f, 1.0f, 2.0f}}) {
    const SharedExponent e = encode_shared_exponent(r, g, b);
    colour.bytes.insert(colour.bytes.end(),
                        {e.red, e.green, e.blue, e.exponent});
  }
  auto range = channel_range(colour, 0.0);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->low, 0.0f);
  EXPECT_EQ(range->high, 19.0f);

  ChannelData ids;
  ids.channel_type = LR_CHANNEL_OBJECT_ID;
  ids.data_type = LR_DATA_UINT16;
  ids.width = ids.height = ids.dimension = 1;
  ids.bytes = {5, 0};
  EXPECT_FALSE(channel_range(ids, 0.0));
}

TEST(AutoRange, AFrameSizedPassRangedInPartsGivesTheSortedRanks) {
  // Millions of values, so that the range is taken in parts on several
  // threads, against the ranks of the counted values sorted: depth with
  // background, not-a-number and a spread that puts the clipped ends in
  // crowded bins; in two planes, split where no part would split them.
  std::vector<float> a(2'000'003), b(1'500'001);
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (std::vector<float>* plane : {&a, &b}) {
    for (float& v : *plane) {
      const std::uint32_t r = next();
      v = r % 97 == 0   ? 1e10f
          : r % 89 == 0 ? std::nanf("")
                        : float(r % 100000) * 0.01f - 20.0f;
    }
  }
  std::vector<float> counted;
  for (const std::vector<float>* plane : {&a, &b}) {
    for (float v : *plane) {
      if (v < kBackgroundDepth) counted.push_back(v);  // NaN fails it too
    }
  }
  std::sort(counted.begin(), counted.end());
  const std::size_t n = counted.size();
  for (double clip : {0.0, 0.1, 5.0}) {
    const std::size_t k = static_cast<std::size_t>(double(n) * clip / 100.0);
    const std::span<const float> planes[] = {a, b};
    const auto range = auto_range(planes, clip, RangeValues::kDepth);
    ASSERT_TRUE(range) << clip;
    EXPECT_EQ(range->low, counted[k]) << clip;
    EXPECT_EQ(range->high, counted[n - 1 - k]) << clip;
  }
}

// A tally counted piece by piece, as decode threads count the chunks they
// decode (rows in bands, tiles of columns, in no order, on several
// threads), gives the range of the full passes over the same values, bit
// for bit; where it cannot (a point at zero), it says so.
TEST(AutoRange, ATallyOfPiecesIsTheRangeOfTheFullPasses) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  constexpr int kW = 700, kH = 400;
  struct Kind {
    const char* what;
    int components;
    RangeValues which;
  };
  const Kind kinds[] = {{"depth", 1, RangeValues::kDepth},
                        {"three floats", 3, RangeValues::kFinite}};
  // Value makers: depth with sky and specks; any bits at all; a few values
  // many times over, zeros of both signs among them; one value.
  auto depth = [&](std::uint32_t r) {
    return r % 53 == 0    ? 1e10f
           : r % 97 == 0  ? std::nanf("")
           : r % 211 == 0 ? -kInf
                          : 5.0f + float(r % 100000) * 0.00026f;
  };
  auto any_bits = [&](std::uint32_t r) { return std::bit_cast<float>(r); };
  auto few = [&](std::uint32_t r) {
    const float values[] = {0.0f, -0.0f, 1.5f, -3.0f, 7.0f, 1e9f};
    return values[r % 6];
  };
  auto one = [&](std::uint32_t) { return 2.5f; };
  auto positive = [&](std::uint32_t r) { return 1.0f + float(r % 1000); };
  const std::function<float(std::uint32_t)> makers[] = {depth, any_bits, few,
                                                        one, positive};
  int settled = 0;
  for (const Kind& kind : kinds) {
    for (std::size_t m = 0; m < std::size(makers); ++m) {
      const std::size_t element = sizeof(float) * kind.components;
      std::vector<std::uint8_t> bytes(element * kW * kH);
      std::vector<float> pooled;
      for (std::size_t i = 0; i < bytes.size() / sizeof(float); ++i) {
        const float v = makers[m](next());
        std::memcpy(bytes.data() + i * sizeof(float), &v, sizeof v);
        pooled.push_back(v);
      }
      // Bands of 16 rows, each cut into tiles of 96 columns, in a shuffled
      // order over three threads.
      struct Piece {
        int x0, width, row, rows;
      };
      std::vector<Piece> pieces;
      for (int y = 0; y < kH; y += 16) {
        for (int x = 0; x < kW; x += 96) {
          pieces.push_back({x, std::min(96, kW - x), y, std::min(16, kH - y)});
        }
      }
      for (std::size_t i = pieces.size(); i > 1; --i)
        std::swap(pieces[i - 1], pieces[next() % i]);
      RangeTally tally(kind.which, element, element * kW, kind.components);
      tally.start(3);
      {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 3; ++t) {
          threads.emplace_back([&, t] {
            for (std::size_t i = t; i < pieces.size(); i += 3) {
              const Piece& p = pieces[i];
              tally.add(t, bytes.data(), p.x0, p.width, p.row, p.rows);
            }
          });
        }
      }
      for (double clip : {0.0, 0.1, 5.0, 50.0}) {
        const auto full = auto_range(pooled, clip, kind.which);
        const RangeTally::Result tallied = tally.range(bytes.data(), clip);
        const std::string what = std::string(kind.what) + ", maker " +
                                 std::to_string(m) + ", clip " +
                                 std::to_string(clip);
        if (!tallied.settled) {
          // Only a point at zero is left to the full passes.
          ASSERT_TRUE(full) << what;
          EXPECT_TRUE(full->low == 0.0f || full->high == 0.0f) << what;
          continue;
        }
        ++settled;
        ASSERT_EQ(bool(tallied.range), bool(full)) << what;
        if (!full) continue;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(tallied.range->low),
                  std::bit_cast<std::uint32_t>(full->low))
            << what;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(tallied.range->high),
                  std::bit_cast<std::uint32_t>(full->high))
            << what;
      }
    }
  }
  EXPECT_GE(settled, 30);
}

}  // namespace
}  // namespace lumenrake::cli

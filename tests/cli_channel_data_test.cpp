/*
 * Checks how colour and ID planes become the bytes handed to the host, above all the
 * shared-exponent form: three mantissa bytes and one power byte, standing for mantissa * 2^(power
 * byte - 128). The encoder under test is compared with libm_encode, a slow reference in double
 * precision. The sweeps build floats from bit patterns, pass them through both encoders and let
 * Mismatches count the differences, so a broad failure prints one line. The ChannelData tests then
 * go through make_channel_data and look at the finished bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "lumenrake_host.h"
#include "passes/channel_data.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {
namespace {

// Exact equality holds because each input is a whole number up to 255 times a power of two, which
// a float stores without loss, even as a subnormal at e = 1. The bytes need not repeat the triple:
// {1, 1, 1} at e = 128 is encoded as mantissas of 128 with power byte 121, which decodes to the
// same 1.0.
TEST(SharedExponent, RoundTripsEveryColourTheFormHolds) {
  // Mantissa triples against a spread of exponents, including the extremes.
  const int mantissas[][3] = {{255, 0, 0}, {1, 1, 1},   {128, 64, 3},
                              {7, 200, 9}, {0, 0, 5},   {255, 255, 255},
                              {2, 4, 8},   {100, 0, 37}};
  // The top value keeps the inputs finite: 255 * 2^(247 - 128) still fits a float.
  for (int e : {1, 60, 120, 127, 128, 129, 136, 150, 200, 247}) {
    for (const auto& m : mantissas) {
      const float in[3] = {float(std::ldexp(m[0], e - 128)),
                           float(std::ldexp(m[1], e - 128)),
                           float(std::ldexp(m[2], e - 128))};
      const auto out =
          decode_shared_exponent(encode_shared_exponent(in[0], in[1], in[2]));
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[c], double(in[c])) << "e " << e << " component " << c;
      }
    }
  }
}

TEST(SharedExponent, EncodesExamples) {
  struct Case {
    float r, g, b;
    SharedExponent expected;
  } cases[] = {
      {0, 0, 0, {0, 0, 0, 0}},
      {1.0f, 0.5f, 0.0f, {128, 64, 0, 121}},  // 1.0 = 128 * 2^-7
      {256.0f, 128.0f, 0.0f, {128, 64, 0, 129}},
      {255.0f, 0, 0, {255, 0, 0, 128}},
      {255.6f, 0, 0, {128, 0, 0, 129}},  // rounds up to the next exponent
      {-3.0f, 2.0f, std::nanf(""), {0, 128, 0, 122}},
      {std::numeric_limits<float>::infinity(), 0, 0, {255, 0, 0, 255}},
      {1e-40f, 0, 0, {0, 0, 0, 0}},  // below the smallest step
  };
  // Worked through for 255.6: at power 0 it would round to 256, too large for a byte, so the power
  // becomes 1 and 255.6 / 2 = 127.8 rounds to 128, with power byte 129. For 1e-40 the lowest power
  // is -128, and 1e-40 / 2^-128 is about 0.03, which rounds to 0.
  for (const Case& c : cases) {
    EXPECT_EQ(encode_shared_exponent(c.r, c.g, c.b), c.expected)
        << c.r << " " << c.g << " " << c.b;
  }
}

// The encoder as first written, in double precision with libm's frexp,
// ldexp and round: the fast encoder must give its bytes for every input.
SharedExponent libm_encode(float red, float green, float blue) {
  // The largest value the form can hold lies above the largest finite float, so the cap in
  // usable() changes infinity alone, which becomes {255, power byte 255}.
  const double largest_form = std::ldexp(255.0, 127);
  // NaN and negative values count as 0 before the largest component is chosen, so they can't
  // affect the shared power.
  auto usable = [&](float v) {
    if (std::isnan(v) || v < 0.0f) return 0.0;
    return std::min(static_cast<double>(v), largest_form);
  };
  const double r = usable(red), g = usable(green), b = usable(blue);
  const double largest = std::max({r, g, b});
  // Black has to leave here: frexp(0) reports exponent 0, which would give power -8 and a power
  // byte of 120 instead of 0.
  if (!(largest > 0.0)) return {};
  int binary_exponent = 0;
  // frexp returns a fraction in [0.5, 1), so subtracting 8 from the exponent puts the largest
  // component's mantissa between 128 and 256, using all eight bits.
  const double fraction = std::frexp(largest, &binary_exponent);
  int power = binary_exponent - 8;
  if (std::round(fraction * 256.0) > 255.0) ++power;
  // The power is stored as power + 128 in one byte. Tiny colours meet the lower limit and lose
  // mantissa bits there, down to 0; the largest finite float only reaches power 121.
  power = std::clamp(power, -128, 127);
  auto mantissa = [&](double v) {
    return static_cast<std::uint8_t>(
        std::min(std::round(std::ldexp(v, -power)), 255.0));
  };
  return {mantissa(r), mantissa(g), mantissa(b),
          static_cast<std::uint8_t>(power + 128)};
}

// Working from bits lets the sweeps reach NaNs, subnormals, infinities and both zeros, which
// ranges of float values would miss or blur.
float from_bits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Counts the colours on which the two encoders differ, and names the first.
struct Mismatches {
  std::size_t count = 0;
  // Kept as bits so that a NaN or a negative zero can be reproduced exactly. Means nothing while
  // count is 0.
  std::uint32_t first[3] = {};
  void check(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const float fr = from_bits(r), fg = from_bits(g), fb = from_bits(b);
    if (encode_shared_exponent(fr, fg, fb) == libm_encode(fr, fg, fb)) return;
    if (count++ == 0) first[0] = r, first[1] = g, first[2] = b;
  }
};

std::string hex(const Mismatches& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%08x %08x %08x", unsigned(m.first[0]),
                unsigned(m.first[1]), unsigned(m.first[2]));
  return text;
}

TEST(SharedExponent, MatchesTheLibmEncoderOnEdgesOfEveryExponent) {
  // For each exponent field and sign, the fractions where rounding and the
  // power change, as each component in turn, against others at the same
  // exponent, just below it, far below it, zero and the special values.
  const std::uint32_t fractions[] = {0,        1,        2,        0x3FFFFF,
                                     0x400000, 0x400001, 0x7F7FFF, 0x7F8000,
                                     0x7F8001, 0x7FFFFE, 0x7FFFFF, 0x000100,
                                     0x00FF00, 0x008000, 0x007FFF};
  const std::uint32_t others[] = {
      0,          0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
      0x00000001, 0x007FFFFF, 0x00800000, 0x3F000000, 0x3F800000, 0x7F7FFFFF};
  Mismatches m;
  for (std::uint32_t sign : {0u, 0x80000000u}) {
    for (std::uint32_t field = 0; field < 256; ++field) {
      for (std::uint32_t f : fractions) {
        const std::uint32_t x = sign | field << 23 | f;
        std::vector<std::uint32_t> with(std::begin(others), std::end(others));
        for (std::uint32_t g : fractions) {
          with.push_back(field << 23 | g);
          // The guards keep the unsigned subtraction from wrapping into the sign bit.
          if (field > 0) with.push_back((field - 1) << 23 | g);
          // Nine exponents below a positive, finite x, a component is worth less than half a
          // mantissa step, so it must come out as 0.
          if (field > 9) with.push_back((field - 9) << 23 | g);
        }
        for (std::uint32_t y : with) {
          // The last choice is x without its sign: an exact tie for the largest component when x
          // is positive, and its usable twin when x is negative.
          for (std::uint32_t z : {0u, y >> 1, x & 0x7FFFFFFFu}) {
            m.check(x, y, z);
            m.check(y, x, z);
            m.check(z, y, x);
          }
        }
      }
    }
  }
  EXPECT_EQ(m.count, 0u) << "first: " << hex(m);
}

TEST(SharedExponent, MatchesTheLibmEncoderOnRandomColours) {
  // Any bits at all, and colours whose components lie within a few
  // exponents of each other, as real colours do.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> near(-12, 0);
  Mismatches m;
  for (int i = 0; i < 500000; ++i) {
    m.check(bits(random), bits(random), bits(random));
    const std::uint32_t x = bits(random) & 0x7FFFFFFFu;
    auto beside = [&] {
      // Stopping at field 254 keeps the neighbours finite, since field 255 holds infinity and the
      // NaNs; x itself may still be one of those.
      const int field = std::clamp(int(x >> 23) + near(random), 0, 254);
      return std::uint32_t(field) << 23 | (bits(random) & 0x7FFFFFu);
    };
    m.check(x, beside(), beside());
  }
  EXPECT_EQ(m.count, 0u) << "first: " << hex(m);
}

// Every one of the 2^32 floats as the red component, with green and blue
// made from its bits, one by one and through the loop over planes (which
// is vectorised): a few minutes of CPU, so run by hand
// (--gtest_also_run_disabled_tests).
TEST(SharedExponent, DISABLED_MatchesTheLibmEncoderOnEveryFloat) {
  // hardware_concurrency() may return 0 when the count is unknown, and the ranges below divide by
  // this number.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Mismatches> found(threads);
  std::vector<std::size_t> loop_wrong(threads, 0);
  {
    // The jthreads join when this scope closes, so the sums below read finished counts. Until then
    // each thread writes only its own element of found and loop_wrong, which needs no lock.
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        // In 64 bits, as 2^32 itself doesn't fit in 32. Each range ends where the next begins,
        // even when the division leaves a remainder: three threads start at 0, 1431655765 and
        // 2863311530.
        const std::uint64_t begin = (std::uint64_t{1} << 32) * t / threads;
        const std::uint64_t end = (std::uint64_t{1} << 32) * (t + 1) / threads;
        constexpr std::size_t kBatch = 4096;
        float r[kBatch], g[kBatch], b[kBatch];
        std::uint8_t bytes[4 * kBatch];
        for (std::uint64_t at = begin; at < end; at += kBatch) {
          const std::size_t n = static_cast<std::size_t>(
              std::min<std::uint64_t>(kBatch, end - at));
          for (std::size_t j = 0; j < n; ++j) {
            const auto x = static_cast<std::uint32_t>(at + j);
            // Green is the pattern shifted right, so its sign bit is clear; blue keeps red's sign
            // and fraction but has its exponent field fixed at 62.
            const std::uint32_t y = x >> 1, z = (x & 0x807FFFFFu) | 0x1F000000u;
            found[t].check(x, y, z);
            r[j] = from_bits(x), g[j] = from_bits(y), b[j] = from_bits(z);
          }
          encode_shared_exponents(r, g, b, bytes, n);
          for (std::size_t j = 0; j < n; ++j) {
            const SharedExponent got{bytes[4 * j], bytes[4 * j + 1],
                                     bytes[4 * j + 2], bytes[4 * j + 3]};
            // Compared with the reference and not with the one-by-one encoder, so the two totals
            // show which path went wrong.
            loop_wrong[t] += got == libm_encode(r[j], g[j], b[j]) ? 0 : 1;
          }
        }
      });
    }
  }
  std::size_t total = 0, loop_total = 0;
  for (const Mismatches& m : found) total += m.count;
  for (std::size_t w : loop_wrong) loop_total += w;
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(loop_total, 0u);
}

TEST(ChannelData, EncodesSharedExponentsInBandsAsOneByOne) {
  // Enough pixels for several threads, of every kind of value.
  PassImage image;
  image.width = 1000;
  image.height = 600;
  std::mt19937 random(3);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (const char* name : {"r", "g", "b"}) {
    auto& plane = image.planes[name];
    plane.resize(std::size_t{1000} * 600);
    for (float& v : plane) v = from_bits(bits(random));
  }
  const ChannelData out =
      make_channel_data(*find_channel_kind("unclamped"), image,
                        std::vector<std::string>{"r", "g", "b"});
  // Stops the test before the loop reads four bytes per pixel from a buffer that is too short.
  ASSERT_EQ(out.bytes.size(), std::size_t{4} * 1000 * 600);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < std::size_t{1000} * 600; ++i) {
    // Pixel i must sit at byte 4 * i, so a band written at the wrong offset shows up as well as a
    // wrong value.
    const SharedExponent e = libm_encode(
        image.planes["r"][i], image.planes["g"][i], image.planes["b"][i]);
    const SharedExponent got{out.bytes[4 * i], out.bytes[4 * i + 1],
                             out.bytes[4 * i + 2], out.bytes[4 * i + 3]};
    wrong += got == e ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(ChannelData, ConvertsToTheHostDataTypes) {
  PassImage image;
  image.width = 4;
  image.height = 1;
  image.planes["id"] = {299.6f, -2.0f, 70000.0f, std::nanf("")};
  image.planes["r"] = {0.0f, 1.0f, 2.0f, 0.5f};
  image.planes["g"] = {0.5f, -1.0f, 0.25f, 0.5f};
  image.planes["b"] = {1.0f, 0.0f, 0.0f, 0.5f};

  const ChannelData object = make_channel_data(
      *find_channel_kind("object-id"), image, std::vector<std::string>{"id"});
  // IDs are rounded and then held to 16 bits: 299.6 gives 300, -2 gives 0, 70000 gives 65535 and
  // NaN gives 0. Four pixels of two bytes make the row of 8.
  EXPECT_EQ(object.data_type, LR_DATA_UINT16);
  EXPECT_EQ(object.row_bytes(), 8);
  std::uint16_t ids[4];
  std::memcpy(ids, object.bytes.data(), sizeof ids);
  EXPECT_EQ(ids[0], 300);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], 65535);
  EXPECT_EQ(ids[3], 0);

  const ChannelData material = make_channel_data(
      *find_channel_kind("material-id"), image, std::vector<std::string>{"id"});
  EXPECT_EQ(material.bytes, (std::vector<std::uint8_t>{255, 0, 255, 0}));

  const std::vector<std::string> rgb{"r", "g", "b"};
  const ChannelData background =
      make_channel_data(*find_channel_kind("background"), image, rgb);
  EXPECT_EQ(background.dimension, 3);
  // Components are scaled by 255 and rounded after clamping to 0..1: 0.5 is 127.5 and gives 128,
  // 0.25 is 63.75 and gives 64, while 2.0 gives 255 and -1.0 gives 0.
  EXPECT_EQ(background.bytes,
            (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 0, 255, 64, 0, 128,
                                       128, 128}));

  const ChannelData unclamped =
      make_channel_data(*find_channel_kind("unclamped"), image, rgb);
  EXPECT_EQ(unclamped.dimension, 4);
  EXPECT_EQ(unclamped.row_bytes(), 16);
  // The two middle pixels. (2, 0.25, 0) has power -6, so its mantissas are 2 * 64 = 128 and 0.25 *
  // 64 = 16, with power byte 122.
  EXPECT_EQ(std::vector<std::uint8_t>(unclamped.bytes.begin() + 4,
                                      unclamped.bytes.begin() + 12),
            (std::vector<std::uint8_t>{128, 0, 0, 121, 128, 16, 0, 122}));

  const ChannelData uv = make_channel_data(*find_channel_kind("uv"), image,
                                           std::vector<std::string>{"r", "g"});
  float floats[8];
  std::memcpy(floats, uv.bytes.data(), sizeof floats);
  // The second pixel's pair: UVs stay floats, and -1 is not clamped.
  EXPECT_EQ(floats[2], 1.0f);
  EXPECT_EQ(floats[3], -1.0f);
}

}  // namespace
}  // namespace lumenrake::cli

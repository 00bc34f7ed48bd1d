#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "lumenrake_host.h"
#include "passes/channel_data.h"
#include "passes/shared_exponent.h"

namespace lumenrake::cli {
namespace {

TEST(SharedExponent, RoundTripsEveryColourTheFormHolds) {
  // Mantissa triples against a spread of exponents, including the extremes.
  const int mantissas[][3] = {{255, 0, 0}, {1, 1, 1},   {128, 64, 3},
                              {7, 200, 9}, {0, 0, 5},   {255, 255, 255},
                              {2, 4, 8},   {100, 0, 37}};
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
  for (const Case& c : cases) {
    EXPECT_EQ(encode_shared_exponent(c.r, c.g, c.b), c.expected)
        << c.r << " " << c.g << " " << c.b;
  }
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
  EXPECT_EQ(background.bytes,
            (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 0, 255, 64, 0, 128,
                                       128, 128}));

  const ChannelData unclamped =
      make_channel_data(*find_channel_kind("unclamped"), image, rgb);
  EXPECT_EQ(unclamped.dimension, 4);
  EXPECT_EQ(unclamped.row_bytes(), 16);
  EXPECT_EQ(std::vector<std::uint8_t>(unclamped.bytes.begin() + 4,
                                      unclamped.bytes.begin() + 12),
            (std::vector<std::uint8_t>{128, 0, 0, 121, 128, 16, 0, 122}));

  const ChannelData uv = make_channel_data(*find_channel_kind("uv"), image,
                                           std::vector<std::string>{"r", "g"});
  float floats[8];
  std::memcpy(floats, uv.bytes.data(), sizeof floats);
  EXPECT_EQ(floats[2], 1.0f);
  EXPECT_EQ(floats[3], -1.0f);
}

}  // namespace
}  // namespace lumenrake::cli

// The ID colours: 0 black, consecutive IDs far apart, no two of the first
// thousand alike, and a render recoloured at each depth from the grey the
// effect wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "passes/id_colours.h"

namespace lumenrake::cli {
namespace {

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(IdColours, ZeroIsBlackAndOthersStandApart) {
  EXPECT_EQ(id_colour(0), (std::array<float, 3>{0, 0, 0}));
  std::set<std::array<float, 3>> seen;
  for (std::uint32_t id = 1; id <= 1000; ++id) {
    const auto c = id_colour(id);
    EXPECT_EQ(c, id_colour(id)) << "stable";
    for (float v : c) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << id;
    EXPECT_GT(distance(c, {0, 0, 0}), 0.4f) << id << " far from black";
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // Renderers number objects from 1: the first eight are clearly apart.
  for (std::uint32_t a = 1; a <= 8; ++a) {
    for (std::uint32_t b = a + 1; b <= 8; ++b)
      EXPECT_GT(distance(id_colour(a), id_colour(b)), 0.25f) << a << "," << b;
  }
}

TEST(IdColours, RecolourReadsTheGreyAtEachDepth) {
  for (int bits : {8, 16, 32}) {
    RenderedImage image;
    image.allocate(3, 1, bits);
    const float full = bits == 8 ? 255.0f : bits == 16 ? 32768.0f : 1.0f;
    // Grey values 0, 1 and 7 as the effect writes an ID: the value itself.
    const float ids[3] = {0, 1, 7};
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 4; ++c) {
        std::uint8_t* at = image.data.data() + (x * 4 + c) * (bits / 8);
        const float v = c == 0 ? full : ids[x];
        if (bits == 8) *at = static_cast<std::uint8_t>(v);
        if (bits == 16) {
          const auto w = static_cast<std::uint16_t>(v);
          std::memcpy(at, &w, 2);
        }
        if (bits == 32) std::memcpy(at, &v, 4);
      }
    }
    colour_ids(image);
    for (int x = 0; x < 3; ++x) {
      const auto expected = id_colour(static_cast<std::uint32_t>(ids[x]));
      EXPECT_EQ(image.component(x, 0, 0), full) << bits;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(image.component(x, 0, c + 1), expected[c] * full, 0.5f)
            << bits << " x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli

// The channel render as the host sees it: every channel type at every
// depth, with the exact component values, through the render command (8
// and 16 bits) and the smart pair (8, 16 and 32 bits).
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/render_fixture.h"

namespace lumenrake::sim {
namespace {

// Held as a float and widened to double in the table; repeated() narrows it back to float and it
// is still infinity.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Serves as an input and as an expected component. The second use depends on same(), since a plain
// == is false for two values that are not numbers.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A row wide enough for the vectorised part of the pass and its tail.
constexpr std::int32_t kWidth = 37;
// With kWidth this gives 74 pixels, the count that repeated() fills and expect_every_pixel()
// walks.
constexpr std::int32_t kHeight = 2;

// Expected colour in the units of the depth being checked: 0 to 255 at 8 bits, 0 to 32768 at 16
// bits, and plain floats at 32 bits, where values below 0, far above 1 or not a number also occur.
struct Rgb {
  // A double holds every byte, 16-bit integer and float exactly, so one type serves all three
  // depths without rounding.
  double red, green, blue;
};

// One element repeated over the whole layer.
ChannelChunk repeated(std::uint32_t data_type, std::int32_t dimension,
                      const std::vector<double>& element) {
  // Counts pixels, not values: the vectors below end up with n times element.size() entries, so a
  // four-byte element gives 74 x 4 = 296. The dimension passed in has to equal element.size() for
  // the chunk to match its data.
  const int n = kWidth * kHeight;
  switch (data_type) {
    case LR_DATA_FLOAT32: {
      std::vector<float> v;
      for (int i = 0; i < n; ++i) {
        // The narrowing to float happens here, so 1.8 in the table reaches the render as 1.8f.
        // That is why its 32-bit expectation is written 1.8f / 3.0f and not 0.6.
        for (double c : element) v.push_back(float(c));
      }
      return ChannelChunk::floats(kWidth, kHeight, dimension, v);
    }
    case LR_DATA_UINT16: {
      std::vector<std::uint16_t> v;
      for (int i = 0; i < n; ++i) {
        // Elements must fit 0 to 65535, as converting a double outside the target's range is
        // undefined. Object IDs such as 40000 fit only because the type is unsigned.
        for (double c : element) v.push_back(std::uint16_t(c));
      }
      return ChannelChunk::u16(kWidth, kHeight, dimension, v);
    }
    // Data types other than the two above are built as bytes, so a case with a further type needs
    // a branch of its own.
    default: {
      std::vector<std::uint8_t> v;
      for (int i = 0; i < n; ++i) {
        // Byte elements must lie in 0 to 255 for the same reason as the 16-bit ones; a fraction
        // would be cut off.
        for (double c : element) v.push_back(std::uint8_t(c));
      }
      return ChannelChunk::u8(kWidth, kHeight, dimension, v);
    }
  }
}

// One row of the table, which becomes one test: a single pixel's input, the settings to render it
// with and the colour expected at each depth.
struct Case {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
  // letters, digits and underscores only.
  const char* name;
  // The test copies this into settings.channel, so a channel set in settings itself would be
  // overwritten.
  std::int32_t popup;
  std::uint32_t channel_type;
  std::uint32_t data_type;
  // The components of one pixel, in channel order. Their number is also the channel's dimension,
  // so there is no separate count to keep in step.
  std::vector<double> element;
  // Cases that don't depend on black and white write {} and run with the defaults of
  // RenderSettings.
  RenderSettings settings;
  // Alpha is not listed because every case expects it to be full. The 8 and 16-bit colours are
  // each checked on two render paths, the 32-bit one on a single path.
  Rgb at8, at16, at32;
};

// Black may lie above white, which reverses the ramp: a depth of 25 in range(100, 0) is (25 - 100)
// / (0 - 100) = 0.75, the result that range(0, 100, true) gives by inverting 0.25. Clamping is on
// unless the fourth argument turns it off, so an unclamped case has to spell out invert as well.
RenderSettings range(double black, double white, bool invert = false,
                     bool clamp = true) {
  // Settings not assigned below keep their defaults, and the channel is filled in later by the
  // test.
  RenderSettings s;
  s.black = black;
  s.white = white;
  s.invert = invert;
  s.clamp = clamp;
  return s;
}

Rgb grey(double v) {
  return {v, v, v};
}
// Takes a float so that the expectation is rounded to float before it is widened. grey(-0.05)
// would hold the double nearest to -0.05, which no float equals, and the exact comparison would
// fail.
Rgb grey_f(float v) {
  return grey(double(v));
}

// clang-format off
const Case kCases[] = {
    // Depth: the black point gives 0, the white point the full value.
    {.name = "DepthQuarter", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {25}, .settings = range(0, 100),
     .at8 = grey(63), .at16 = grey(8192), .at32 = grey_f(0.25f)},
    {.name = "DepthInverted", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {25}, .settings = range(0, 100, true),
     .at8 = grey(191), .at16 = grey(24576), .at32 = grey_f(0.75f)},
    {.name = "DepthBlackAboveWhite", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {25}, .settings = range(100, 0),
     .at8 = grey(191), .at16 = grey(24576), .at32 = grey_f(0.75f)},
    // Multiplied by 255 before the division: 1.8 x 255 / 3 is 153 exactly,
    // 1.8 / 3 x 255 a little under (16 bits scale by a power of two, where
    // the order makes no difference).
    {.name = "DepthMultipliesBeforeDividing", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {1.8}, .settings = range(0, 3),
     .at8 = grey(153), .at16 = grey(19660), .at32 = grey_f(1.8f / 3.0f)},
    {.name = "DepthEmptyRange", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {25}, .settings = range(50, 50),
     .at8 = grey(128), .at16 = grey(16384), .at32 = grey_f(0.5f)},
    {.name = "DepthBelowBlackClamped", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {-5}, .settings = range(0, 100),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey_f(0.0f)},
    {.name = "DepthBelowBlackUnclamped", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {-5}, .settings = range(0, 100, false, false),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey_f(-0.05f)},
    // Integer depths always clamp, so only float sees infinite depth here.
    {.name = "DepthHugeIsInfinite", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {2e7}, .settings = range(0, 100, false, false),
     .at8 = grey(255), .at16 = grey(32768), .at32 = grey(1e7)},
    {.name = "DepthPlusInfinity", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {kInf}, .settings = range(0, 100, false, false),
     .at8 = grey(255), .at16 = grey(32768), .at32 = grey(1e7)},
    {.name = "DepthInfiniteInverted", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {2e7}, .settings = range(0, 100, true, false),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(-1e7)},
    {.name = "DepthMinusInfinite", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {-3e7}, .settings = range(0, 100, false, false),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(-1e7)},
    // Clamped to bounds of +-1e7, integer depths see infinite depth and
    // saturate: +1e7 to the full value, -1e7 to 0.
    {.name = "DepthAtUpperBoundSaturates", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {kInf}, .settings = range(0, 1e7),
     .at8 = grey(255), .at16 = grey(32768), .at32 = grey(1e7)},
    {.name = "DepthAtLowerBoundSaturates", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {-kInf}, .settings = range(-1e7, 0),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(-1e7)},
    // A depth that is not a number stores 0 in integer components.
    {.name = "DepthNotANumber", .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH, .data_type = LR_DATA_FLOAT32,
     .element = {kNan}, .settings = range(0, 100),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(kNan)},

    // Unclamped colour: shared-exponent bytes through black and white.
    {.name = "UnclampedZeroIsBlack", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {0, 0, 0, 0}, .settings = range(10, 255),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(0)},
    {.name = "UnclampedBlueMantissaIgnored", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {0, 0, 9, 0}, .settings = range(10, 255),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(0)},
    // The same bytes with black below 0: were the blue mantissa read, the
    // tiny values would map to the middle of the range, not to black.
    {.name = "UnclampedBlueMantissaIgnoredMidRange", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {0, 0, 9, 0}, .settings = range(-100, 100),
     .at8 = grey(0), .at16 = grey(0), .at32 = grey(0)},
    {.name = "UnclampedRedClampedToWhite", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {128, 0, 0, 129}, .settings = range(0, 255),
     .at8 = {255, 0, 0}, .at16 = {32768, 0, 0}, .at32 = {1, 0, 0}},
    {.name = "UnclampedHalf", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {64, 32, 255, 128}, .settings = range(0, 128),
     .at8 = {127, 63, 255}, .at16 = {16384, 8192, 32768},
     .at32 = {0.5, 0.25, 1}},
    {.name = "UnclampedEmptyRange", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {1, 2, 3, 130}, .settings = range(7, 7),
     .at8 = grey(128), .at16 = grey(16384), .at32 = grey(0.5)},
    {.name = "UnclampedTinyExponent", .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED, .data_type = LR_DATA_UINT8,
     .element = {255, 0, 0, 1}, .settings = range(0, 1),
     .at8 = grey(0), .at16 = grey(0),
     .at32 = {double(255.0f * 0x1p-127f), 0, 0}},

    // Object ID: low 8 bits, modulo 32769, the ID itself.
    {.name = "ObjectId300", .popup = LR_POPUP_OBJECT_ID,
     .channel_type = LR_CHANNEL_OBJECT_ID, .data_type = LR_DATA_UINT16,
     .element = {300}, .settings = {},
     .at8 = grey(44), .at16 = grey(300), .at32 = grey(300)},
    {.name = "ObjectId40000", .popup = LR_POPUP_OBJECT_ID,
     .channel_type = LR_CHANNEL_OBJECT_ID, .data_type = LR_DATA_UINT16,
     .element = {40000}, .settings = {},
     .at8 = grey(64), .at16 = grey(7231), .at32 = grey(40000)},
    {.name = "ObjectId32769", .popup = LR_POPUP_OBJECT_ID,
     .channel_type = LR_CHANNEL_OBJECT_ID, .data_type = LR_DATA_UINT16,
     .element = {32769}, .settings = {},
     .at8 = grey(1), .at16 = grey(0), .at32 = grey(32769)},

    // Texture coordinates: |u| and |v| scaled, blue 0.
    {.name = "TextureHalf", .popup = LR_POPUP_TEXTURE_UV,
     .channel_type = LR_CHANNEL_TEXTURE_UV, .data_type = LR_DATA_FLOAT32,
     .element = {0.5, -0.25}, .settings = {},
     .at8 = {127, 63, 0}, .at16 = {16384, 8192, 0}, .at32 = {0.5, 0.25, 0}},
    {.name = "TextureAboveOneSaturates", .popup = LR_POPUP_TEXTURE_UV,
     .channel_type = LR_CHANNEL_TEXTURE_UV, .data_type = LR_DATA_FLOAT32,
     .element = {1.5, kNan}, .settings = {},
     .at8 = {255, 0, 0}, .at16 = {32768, 0, 0}, .at32 = {1.5, kNan, 0}},

    // Normals: (n + 1) x the normal factor.
    {.name = "NormalUnitAxes", .popup = LR_POPUP_NORMALS,
     .channel_type = LR_CHANNEL_NORMALS, .data_type = LR_DATA_FLOAT32,
     .element = {0, 1, -1}, .settings = {},
     .at8 = {127, 255, 0}, .at16 = {16384, 32768, 0}, .at32 = {0.5, 1, 0}},
    {.name = "NormalOutOfRangeSaturates", .popup = LR_POPUP_NORMALS,
     .channel_type = LR_CHANNEL_NORMALS, .data_type = LR_DATA_FLOAT32,
     .element = {1.5, -2, kNan}, .settings = {},
     .at8 = {255, 0, 0}, .at16 = {32768, 0, 0}, .at32 = {1.25, -0.5, kNan}},

    // Coverage: |c| scaled.
    {.name = "CoverageHalf", .popup = LR_POPUP_COVERAGE,
     .channel_type = LR_CHANNEL_COVERAGE, .data_type = LR_DATA_FLOAT32,
     .element = {0.5}, .settings = {},
     .at8 = grey(127), .at16 = grey(16384), .at32 = grey(0.5)},
    {.name = "CoverageNegative", .popup = LR_POPUP_COVERAGE,
     .channel_type = LR_CHANNEL_COVERAGE, .data_type = LR_DATA_FLOAT32,
     .element = {-0.75}, .settings = {},
     .at8 = grey(191), .at16 = grey(24576), .at32 = grey(0.75)},
    {.name = "CoverageAboveOneSaturates", .popup = LR_POPUP_COVERAGE,
     .channel_type = LR_CHANNEL_COVERAGE, .data_type = LR_DATA_FLOAT32,
     .element = {3}, .settings = {},
     .at8 = grey(255), .at16 = grey(32768), .at32 = grey(3)},

    // Background colour: bytes carried to the depth.
    {.name = "Background", .popup = LR_POPUP_BACKGROUND,
     .channel_type = LR_CHANNEL_BACKGROUND, .data_type = LR_DATA_UINT8,
     .element = {128, 0, 255}, .settings = {},
     .at8 = {128, 0, 255}, .at16 = {16448, 0, 32768},
     .at32 = {double(128.0f / 255.0f), 0, 1}},

    // Material ID: the byte, not scaled.
    {.name = "Material255", .popup = LR_POPUP_MATERIAL_ID,
     .channel_type = LR_CHANNEL_MATERIAL_ID, .data_type = LR_DATA_UINT8,
     .element = {255}, .settings = {},
     .at8 = grey(255), .at16 = grey(255), .at32 = grey(255)},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Gives 1 for a depth, 2 for texture coordinates, 3 for a normal and 4 for shared-exponent bytes.
std::int32_t dimension_of(const Case& c) {
  return std::int32_t(c.element.size());
}

// Full scale at 16 bits is 32768, not 65535: a background byte of 128 becomes 128 x 32768 / 255 =
// 16448.25 and is expected as 16448. Depths other than 8 and 16 are taken as float, with 1.0 as
// full.
double full_value(int depth) {
  return depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
}

// Equal, taking two values that are not numbers as equal.
bool same(double a, double b) {
  // There is no tolerance, so a result off by one rounding step fails. A number never equals a
  // value that is not one, while 0 and -0 compare equal.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The fixture base supplies the layer, the settings and the renders; the parameter interface
// supplies the case.
class ChannelRender : public RenderFixture,
                      public ::testing::WithParamInterface<Case> {
 protected:
  // The path argument only labels messages; the caller has already chosen how to render. The
  // ASSERT macros return from this helper alone, so after a failed render the test still goes on
  // to the remaining depths and paths.
  void expect_every_pixel(const RenderResult& r, int depth, const Rgb& rgb,
                          const char* path) {
    ASSERT_EQ(r.code, LR_ERR_NONE) << path;
    // Has to come before the loops, which dereference the output for each pixel.
    ASSERT_NE(r.output, nullptr);
    // Mismatches are counted so that only the first is reported. A wrong conversion usually spoils
    // all 74 pixels, and one message says as much as 74.
    int wrong = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const Components p = r.output->at(x, y);
        // Alpha is compared with the full value at this depth, so a render with the right colour
        // but partial opacity fails too.
        if (!same(p.alpha, full_value(depth)) || !same(p.red, rgb.red) ||
            !same(p.green, rgb.green) || !same(p.blue, rgb.blue)) {
          // The postfix increment compares the old count, so this holds for the first mismatch
          // only while later ones are still counted.
          if (wrong++ == 0) {
            ADD_FAILURE() << path << " at " << depth << " bits, pixel (" << x
                          << ", " << y << "): " << p.alpha << " " << p.red
                          << " " << p.green << " " << p.blue << ", expected "
                          << full_value(depth) << " " << rgb.red << " "
                          << rgb.green << " " << rgb.blue;
          }
        }
      }
    }
  }
};

// Sets up one layer and channel, then renders it five times: twice each at 8 and 16 bits and once
// at 32. The layer and settings stay the same throughout, so only depth and path vary.
TEST_P(ChannelRender, EveryPixelAtEveryDepth) {
  const Case& c = GetParam();
  set_layer(kWidth, kHeight);
  add_channel(c.channel_type,
              repeated(c.data_type, dimension_of(c), c.element));
  // A copy, because the case is const and still needs its channel filled in.
  RenderSettings s = c.settings;
  s.channel = c.popup;
  apply(s);
  for (int depth : {8, 16}) {
    const Rgb& want = depth == 8 ? c.at8 : c.at16;
    expect_every_pixel(render(depth), depth, want, "render command");
    // Held to the same numbers as the render command, so the two paths must agree exactly and not
    // just closely.
    expect_every_pixel(render(depth, true), depth, want, "smart render");
  }
  // Float output has the smart pair as its only path, so it stays outside the loop.
  expect_every_pixel(render(32), 32, c.at32, "smart render");
}

// The last argument names each test after its case instead of its index, as in
// Conversions/ChannelRender.EveryPixelAtEveryDepth/DepthQuarter, so a filter can pick out one case
// and keeps working when rows are added.
INSTANTIATE_TEST_SUITE_P(Conversions, ChannelRender,
                         ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lumenrake::sim

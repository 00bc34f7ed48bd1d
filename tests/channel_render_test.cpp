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

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A row wide enough for the vectorised part of the pass and its tail.
constexpr std::int32_t kWidth = 37;
constexpr std::int32_t kHeight = 2;

struct Rgb {
  double red, green, blue;
};

// One element repeated over the whole layer.
ChannelChunk repeated(std::uint32_t data_type, std::int32_t dimension,
                      const std::vector<double>& element) {
  const int n = kWidth * kHeight;
  switch (data_type) {
    case LR_DATA_FLOAT32: {
      std::vector<float> v;
      for (int i = 0; i < n; ++i) {
        for (double c : element) v.push_back(float(c));
      }
      return ChannelChunk::floats(kWidth, kHeight, dimension, v);
    }
    case LR_DATA_UINT16: {
      std::vector<std::uint16_t> v;
      for (int i = 0; i < n; ++i) {
        for (double c : element) v.push_back(std::uint16_t(c));
      }
      return ChannelChunk::u16(kWidth, kHeight, dimension, v);
    }
    default: {
      std::vector<std::uint8_t> v;
      for (int i = 0; i < n; ++i) {
        for (double c : element) v.push_back(std::uint8_t(c));
      }
      return ChannelChunk::u8(kWidth, kHeight, dimension, v);
    }
  }
}

struct Case {
  const char* name;
  std::int32_t popup;
  std::uint32_t channel_type;
  std::uint32_t data_type;
  std::vector<double> element;
  RenderSettings settings;
  Rgb at8, at16, at32;
};

RenderSettings range(double black, double white, bool invert = false,
                     bool clamp = true) {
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
Rgb grey_f(float v) {
  return grey(double(v));
}

// clang-format off
const Case kCases[] = {
    // Depth: the black point gives 0, the white point the full value.
    {"DepthQuarter", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, {25},
     range(0, 100), grey(63), grey(8192), grey_f(0.25f)},
    {"DepthInverted", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, {25},
     range(0, 100, true), grey(191), grey(24576), grey_f(0.75f)},
    {"DepthBlackAboveWhite", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {25}, range(100, 0), grey(191), grey(24576), grey_f(0.75f)},
    {"DepthEmptyRange", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, {25},
     range(50, 50), grey(128), grey(16384), grey_f(0.5f)},
    {"DepthBelowBlackClamped", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH,
     LR_DATA_FLOAT32, {-5}, range(0, 100), grey(0), grey(0), grey_f(0.0f)},
    {"DepthBelowBlackUnclamped", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH,
     LR_DATA_FLOAT32, {-5}, range(0, 100, false, false), grey(0), grey(0),
     grey_f(-0.05f)},
    // Integer depths always clamp, so only float sees infinite depth here.
    {"DepthHugeIsInfinite", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {2e7}, range(0, 100, false, false), grey(255), grey(32768), grey(1e7)},
    {"DepthPlusInfinity", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {kInf}, range(0, 100, false, false), grey(255), grey(32768), grey(1e7)},
    {"DepthInfiniteInverted", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {2e7}, range(0, 100, true, false), grey(0), grey(0), grey(-1e7)},
    {"DepthMinusInfinite", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {-3e7}, range(0, 100, false, false), grey(0), grey(0), grey(-1e7)},
    // Clamped to bounds of +-1e7, integer depths see infinite depth and
    // saturate: +1e7 to the full value, -1e7 to 0.
    {"DepthAtUpperBoundSaturates", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH,
     LR_DATA_FLOAT32, {kInf}, range(0, 1e7), grey(255), grey(32768),
     grey(1e7)},
    {"DepthAtLowerBoundSaturates", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH,
     LR_DATA_FLOAT32, {-kInf}, range(-1e7, 0), grey(0), grey(0), grey(-1e7)},
    // A depth that is not a number stores 0 in integer components.
    {"DepthNotANumber", LR_POPUP_DEPTH, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32,
     {kNan}, range(0, 100), grey(0), grey(0), grey(kNan)},

    // Unclamped colour: shared-exponent bytes through black and white.
    {"UnclampedZeroIsBlack", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8, {0, 0, 0, 0}, range(10, 255), grey(0), grey(0), grey(0)},
    {"UnclampedBlueMantissaIgnored", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8, {0, 0, 9, 0}, range(10, 255), grey(0), grey(0), grey(0)},
    {"UnclampedRedClampedToWhite", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8, {128, 0, 0, 129}, range(0, 255), {255, 0, 0},
     {32768, 0, 0}, {1, 0, 0}},
    {"UnclampedHalf", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED, LR_DATA_UINT8,
     {64, 32, 255, 128}, range(0, 128), {127, 63, 255}, {16384, 8192, 32768},
     {0.5, 0.25, 1}},
    {"UnclampedEmptyRange", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8, {1, 2, 3, 130}, range(7, 7), grey(128), grey(16384),
     grey(0.5)},
    {"UnclampedTinyExponent", LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8, {255, 0, 0, 1}, range(0, 1), grey(0), grey(0),
     {double(255.0f * 0x1p-127f), 0, 0}},

    // Object ID: low 8 bits, modulo 32769, the ID itself.
    {"ObjectId300", LR_POPUP_OBJECT_ID, LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16,
     {300}, {}, grey(44), grey(300), grey(300)},
    {"ObjectId40000", LR_POPUP_OBJECT_ID, LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16,
     {40000}, {}, grey(64), grey(7231), grey(40000)},
    {"ObjectId32769", LR_POPUP_OBJECT_ID, LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16,
     {32769}, {}, grey(1), grey(0), grey(32769)},

    // Texture coordinates: |u| and |v| scaled, blue 0.
    {"TextureHalf", LR_POPUP_TEXTURE_UV, LR_CHANNEL_TEXTURE_UV, LR_DATA_FLOAT32,
     {0.5, -0.25}, {}, {127, 63, 0}, {16384, 8192, 0}, {0.5, 0.25, 0}},
    {"TextureAboveOneSaturates", LR_POPUP_TEXTURE_UV, LR_CHANNEL_TEXTURE_UV,
     LR_DATA_FLOAT32, {1.5, kNan}, {}, {255, 0, 0}, {32768, 0, 0},
     {1.5, kNan, 0}},

    // Normals: (n + 1) x the normal factor.
    {"NormalUnitAxes", LR_POPUP_NORMALS, LR_CHANNEL_NORMALS, LR_DATA_FLOAT32,
     {0, 1, -1}, {}, {127, 255, 0}, {16384, 32768, 0}, {0.5, 1, 0}},
    {"NormalOutOfRangeSaturates", LR_POPUP_NORMALS, LR_CHANNEL_NORMALS,
     LR_DATA_FLOAT32, {1.5, -2, kNan}, {}, {255, 0, 0}, {32768, 0, 0},
     {1.25, -0.5, kNan}},

    // Coverage: |c| scaled.
    {"CoverageHalf", LR_POPUP_COVERAGE, LR_CHANNEL_COVERAGE, LR_DATA_FLOAT32,
     {0.5}, {}, grey(127), grey(16384), grey(0.5)},
    {"CoverageNegative", LR_POPUP_COVERAGE, LR_CHANNEL_COVERAGE,
     LR_DATA_FLOAT32, {-0.75}, {}, grey(191), grey(24576), grey(0.75)},
    {"CoverageAboveOneSaturates", LR_POPUP_COVERAGE, LR_CHANNEL_COVERAGE,
     LR_DATA_FLOAT32, {3}, {}, grey(255), grey(32768), grey(3)},

    // Background colour: bytes carried to the depth.
    {"Background", LR_POPUP_BACKGROUND, LR_CHANNEL_BACKGROUND, LR_DATA_UINT8,
     {128, 0, 255}, {}, {128, 0, 255}, {16448, 0, 32768},
     {double(128.0f / 255.0f), 0, 1}},

    // Material ID: the byte, not scaled.
    {"Material255", LR_POPUP_MATERIAL_ID, LR_CHANNEL_MATERIAL_ID, LR_DATA_UINT8,
     {255}, {}, grey(255), grey(255), grey(255)},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::int32_t dimension_of(const Case& c) {
  return std::int32_t(c.element.size());
}

double full_value(int depth) {
  return depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
}

// Equal, taking two values that are not numbers as equal.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

class ChannelRender : public RenderFixture,
                      public ::testing::WithParamInterface<Case> {
 protected:
  void expect_every_pixel(const RenderResult& r, int depth, const Rgb& rgb,
                          const char* path) {
    ASSERT_EQ(r.code, LR_ERR_NONE) << path;
    ASSERT_NE(r.output, nullptr);
    int wrong = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const Components p = r.output->at(x, y);
        if (!same(p.alpha, full_value(depth)) || !same(p.red, rgb.red) ||
            !same(p.green, rgb.green) || !same(p.blue, rgb.blue)) {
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

TEST_P(ChannelRender, EveryPixelAtEveryDepth) {
  const Case& c = GetParam();
  set_layer(kWidth, kHeight);
  add_channel(c.channel_type,
              repeated(c.data_type, dimension_of(c), c.element));
  RenderSettings s = c.settings;
  s.channel = c.popup;
  apply(s);
  for (int depth : {8, 16}) {
    const Rgb& want = depth == 8 ? c.at8 : c.at16;
    expect_every_pixel(render(depth), depth, want, "render command");
    expect_every_pixel(render(depth, true), depth, want, "smart render");
  }
  expect_every_pixel(render(32), 32, c.at32, "smart render");
}

INSTANTIATE_TEST_SUITE_P(Conversions, ChannelRender,
                         ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lumenrake::sim

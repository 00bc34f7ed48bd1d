// The rendered size the host's downsample fraction gives, in single
// precision as the host computes it, and the sizes it cannot mean.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "render/downsampled_size.h"

namespace lumenrake {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Size {
  lr_ratio ratio;
  std::int32_t size;
  bool renderable;
  std::int32_t rendered;
};

const Size kSizes[] = {
    {{1, 2}, 1920, true, 960},
    {{1, 3}, 1000, true, 333},
    {{7, 12}, 108, true, 62},  // 7/12 rounded to single precision first
    {{1, 1}, 0, true, 0},
    {{-1, 1}, 5, true, -5},
    {{1, 0}, 100, false, 0},   // zero denominator
    {{kMax, 1}, 2, false, 0},  // beyond a signed 32-bit size
    {{1, 1}, kMax, false, 0},  // kMax rounds up to 2^31 in single precision
    {{1, 1}, 2147483520, true, 2147483520},  // the largest float below 2^31
};

TEST(DownsampledSize, SinglePrecisionAndItsLimits) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.ratio.num) + "/" +
                 std::to_string(s.ratio.den) + " x " + std::to_string(s.size));
    std::int32_t out = -1;
    ASSERT_EQ(downsampled_size(s.ratio, s.size, &out), s.renderable);
    if (s.renderable) {
      EXPECT_EQ(out, s.rendered);
    }
  }
}

}  // namespace
}  // namespace lumenrake

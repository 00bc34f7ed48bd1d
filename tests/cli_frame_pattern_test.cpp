#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/frame_pattern.h"

namespace lumenrake::cli {
namespace {

TEST(FramePattern, ExpandsHashRunsAndPrintfFields) {
  struct Case {
    const char* pattern;
    int frame;
    const char* path;
  } cases[] = {
      {"shot/depth.####.exr", 7, "shot/depth.0007.exr"},
      {"depth.#.exr", 12, "depth.12.exr"},
      {"out_%04d.png", 42, "out_0042.png"},
      {"out_%d.png", 5, "out_5.png"},
      {"f%02d", 123, "f123"},
      {"neg.###.exr", -4, "neg.-04.exr"},
  };
  for (const Case& c : cases) {
    const auto pattern = parse_frame_pattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->path_for(c.frame), c.path);
  }
  EXPECT_FALSE(parse_frame_pattern("plain.exr"));
}

TEST(FramePattern, RejectsSecondOrMalformedFields) {
  for (const char* bad : {"a.##.b.##.exr", "a.%04d.%d.exr", "a.%s.exr",
                          "a.%04x.exr", "100%.png"}) {
    EXPECT_THROW(parse_frame_pattern(bad), UsageError) << bad;
  }
}

TEST(FrameRange, ParsesRangesAndSingleFrames) {
  struct Case {
    const char* text;
    int first, last;
  } cases[] = {
      {"1-100", 1, 100}, {"7", 7, 7}, {"-5--1", -5, -1}, {"-3-2", -3, 2}};
  for (const Case& c : cases) {
    const FrameRange r = parse_frame_range(c.text);
    EXPECT_EQ(r.first, c.first) << c.text;
    EXPECT_EQ(r.last, c.last) << c.text;
  }
  for (const char* bad : {"", "a-b", "5-1", "1-", "-", "1-2-3", "1 - 2"}) {
    EXPECT_THROW(parse_frame_range(bad), UsageError) << bad;
  }
}

}  // namespace
}  // namespace lumenrake::cli

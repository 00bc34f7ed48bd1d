/*
 * Checks how frame numbers become file paths, how frame list text becomes sorted numbers without
 * repeats, and how such numbers are worded as runs and gaps. Each test walks a table of cases.
 * Malformed text must throw UsageError, while a pattern without any field just gives an empty
 * result.
 */
#include <gtest/gtest.h>

#include "diagnostics/errors.h"
#include "sequence/frame_list.h"
#include "sequence/frame_pattern.h"

namespace lumenrake::cli {
namespace {

TEST(FramePattern, ExpandsHashRunsAndPrintfFields) {
  struct Case {
    const char* pattern;
    // The sign counts towards the field's width, so -4 in ### gives -04; a number too wide is kept
    // whole, as 123 in %02d.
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
    // Stops here on an empty result, which the next line would dereference.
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

TEST(FrameList, ParsesFramesRangesStepsAndLists) {
  struct Case {
    const char* text;
    std::vector<int> frames;
  } cases[] = {
      {"1-5", {1, 2, 3, 4, 5}},
      {"7", {7}},
      {"-5--3", {-5, -4, -3}},
      {"-1-1", {-1, 0, 1}},
      {"1-10x4", {1, 5, 9}},
      // Ascending and each frame once, whatever the order given.
      {"1-9x2,150,4,3", {1, 3, 4, 5, 7, 9, 150}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_frame_list(c.text), c.frames);
  // 1, 3, ... 99 are 50 frames, and 150 makes 51.
  EXPECT_EQ(parse_frame_list("1-100x2,150").size(), 51u);
  // 2000000000 fits an int but spans too many frames; 3000000000 does not fit.
  for (const char* bad :
       {"", "a-b", "5-1", "1-", "-", "1-2-3", "1 - 2", "1,,2", "1-9x0", "1-9x",
        "3x2", "1-2000000000", "0-3000000000"}) {
    EXPECT_THROW(parse_frame_list(bad), UsageError) << bad;
  }
}

TEST(FrameList, RunsOfFramesAndOfTheGapsBetweenThemAsMessagesNameThem) {
  struct Case {
    std::vector<int> frames;
    const char* runs;
    // Only frames missing between the first and last count, so one frame has no gaps.
    const char* gaps;
  } cases[] = {
      {{}, "", ""},
      {{4}, "4", ""},
      {{1, 2, 3}, "1-3", ""},
      {{3, 7, 8, 9, 12}, "3, 7-9, 12", "4-6, 10-11"},
      {{4, 6, 10, 13}, "4, 6, 10, 13", "5, 7-9, 11-12"},
      {{-5, -4, -1, 2}, "-5--4, -1, 2", "-3--2, 0-1"},
      {{-2147483647 - 1, 2147483647},
       "-2147483648, 2147483647",
       "-2147483647-2147483646"},
      {{2147483646, 2147483647}, "2147483646-2147483647", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_runs_text(runs_of(c.frames)), c.runs) << c.runs;
    EXPECT_EQ(frame_runs_text(gaps_between(c.frames)), c.gaps) << c.runs;
  }
}

}  // namespace
}  // namespace lumenrake::cli

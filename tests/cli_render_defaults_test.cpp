// The built tool's black and white points on a Blender-style render: the
// points it chooses when none are given, the auto range's percentile, the
// pass it ranges, one range over a sequence, and the ID colours.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <tuple>

#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::BlenderRender;
using testing::read_png;
using testing::ToolRun;

class RenderDefaults : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    testing::write_blender_exr(path("shot.exr"), render_);
  }
  // Grey value of the bottom row at x, where every object stands.
  static int bottom(const testing::PngRead& png, int x) {
    return png.sample(x, png.height - 1);
  }
  BlenderRender render_;
};

TEST_F(RenderDefaults, PointsTheToolChoosesAndThoseAsked) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole of standard error
    int left, right;  // bottom row, first and last column
  } cases[] = {
      // Depth 5 .. 31 mapped over the whole grey range.
      {{"-c", "depth"},
       "lumenrake: black 5, white 31: the auto range of depth (0.1% left out "
       "at each end)\n",
       0,
       255},
      // The colour as rendered: red 0 .. 0.8 of 1.
      {{"-c", "unclamped"},
       "lumenrake: black 0, white 1: the unclamped colour as rendered (set "
       "--black and --white, or --auto-range, for another range)\n",
       0,
       204},
      // The three fireflies (9 of 9216 components) left out; the white
      // point is the largest red as the shared exponent holds it.
      {{"-c", "unclamped", "--auto-range"},
       "lumenrake: black 0, white 0.800781: the auto range of unclamped "
       "(0.1% left out at each end)\n",
       0,
       255},
      // Exact ends: the fireflies set the white point.
      {{"-c", "unclamped", "--auto-range=0"},
       "lumenrake: black 0, white 19.125: the auto range of unclamped (its "
       "smallest and largest value)\n",
       0,
       10},
      // Asked points go to the effect as they are; one alone leaves the
      // other at the effect's own (10000 and -10000), and says so.
      {{"--black", "5", "--white", "57"}, "", 0, 127},
      {{"--black", "31"},
       "lumenrake: warning: --black alone: the white point stays at the "
       "effect's default 10000 (give --white too, or --auto-range for "
       "both)\n",
       0,
       0},
      // Depth 5 .. 31 between -10000 and 31: all but white.
      {{"--white", "31"},
       "lumenrake: warning: --white alone: the black point stays at the "
       "effect's default -10000 (give --black too, or --auto-range for "
       "both)\n",
       254,
       255},
      {{"-c", "unclamped", "--white", "0.5"},
       "lumenrake: warning: --white alone: the black point stays at the "
       "effect's default -10000 (give --black too, or --auto-range for "
       "both)\n",
       254,
       255},
      // The points play no part in object IDs: the effect's own warning.
      {{"-c", "object-id", "--black", "3"},
       "lumenrake: warning: --black: the effect greys out \"Black Point\" "
       "for this channel and depth, so it has no effect\n",
       -1,
       -1},
      {{"-c", "depth", "--quiet"}, "", 0, 255},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", path("shot.exr"), "-o",
                                  path("out.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << c.args[1] << r.err;
    EXPECT_EQ(r.err, c.err) << c.args[1];
    if (c.left < 0) continue;
    const testing::PngRead png = read_png(path("out.png"));
    EXPECT_EQ(bottom(png, 0), c.left) << c.args[1];
    EXPECT_EQ(bottom(png, png.width - 1), c.right) << c.args[1];
  }
}

TEST_F(RenderDefaults, AutoRangeBesideAPointOrABadShareIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--auto-range", "--black", "1"},
       "lumenrake: --auto-range: sets both points, so it does not go with "
       "--black\n"},
      {{"--auto-range=2", "--white", "30"},
       "lumenrake: --auto-range: sets both points, so it does not go with "
       "--white\n"},
      {{"--auto-range=50"},
       "lumenrake: --auto-range=50: expected the percentage left out at each "
       "end, 0 to under 50 (such as --auto-range=0.5)\n"},
      {{"--auto-range=x"},
       "lumenrake: --auto-range=x: expected the percentage left out at each "
       "end, 0 to under 50 (such as --auto-range=0.5)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", path("shot.exr"), "-o",
                                  path("out.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  }
}

TEST_F(RenderDefaults, AntiAliasedDepthIsRangedOverItsOwnValues) {
  // The anti-aliased pass lies ten times as deep as the plain one.
  std::vector<float> aa;
  for (int y = 0; y < render_.height; ++y) {
    for (int x = 0; x < render_.width; ++x)
      aa.push_back(10.0f * render_.depth_at(x, y));
  }
  testing::write_blender_exr(path("aa.exr"), render_,
                             {{"ViewLayer.DepthAA.Z", aa}});
  const ToolRun r =
      run({"render", path("aa.exr"), "--antialias", "-o", path("aa.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "lumenrake: black 50, white 310: the auto range of anti-aliased "
            "depth (0.1% left out at each end)\n");
  const testing::PngRead png = read_png(path("aa.png"));
  EXPECT_EQ(bottom(png, 0), 0);
  EXPECT_EQ(bottom(png, png.width - 1), 255);
}

TEST_F(RenderDefaults, ASequenceSharesOneRangeUnlessAskedPerFrame) {
  // Frame 2 lies 10 deeper: 15 .. 41.
  for (int f : {1, 2}) {
    BlenderRender frame = render_;
    frame.depth_shift = f == 1 ? 0.0f : 10.0f;
    testing::write_blender_exr(path("seq.000" + std::to_string(f) + ".exr"),
                               frame);
  }
  struct Case {
    std::vector<std::string> extra;
    std::string err;
    int right_of_frame_1;
  } cases[] = {
      {{},
       "lumenrake: black 5, white 41: the auto range of depth (0.1% left out "
       "at each end) over 2 frames\n",
       // (31 - 5) * 255 / 36, truncated.
       184},
      {{"--range-per-frame", "--jobs", "1"},
       "lumenrake: frame 1: black 5, white 31: the auto range of depth (0.1% "
       "left out at each end)\n"
       "lumenrake: frame 2: black 15, white 41: the auto range of depth "
       "(0.1% left out at each end)\n",
       255},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render",   path("seq.####.exr"),
                                  "--frames", "1-2",
                                  "-o",       path("out.####.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(bottom(read_png(path("out.0001.png")), render_.width - 1),
              c.right_of_frame_1);
  }
}

// What a render asks but a frame cannot give is said, and the frame is
// rendered without it.
TEST_F(RenderDefaults, WhatAFrameCannotGiveIsSaidAndTheFrameRendered) {
  const float inf = std::numeric_limits<float>::infinity();
  for (int f : {1, 2}) {
    testing::write_tiny_exr(path("far.000" + std::to_string(f) + ".exr"), 2, 1,
                            {{"ViewLayer.Depth.Z", {inf, inf}}});
  }
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{path("shot.exr"), "--antialias", "-o", path("out.png")},
       "lumenrake: black 5, white 31: the auto range of depth (0.1% left out "
       "at each end)\n"
       "lumenrake: warning: --antialias: " +
           path("shot.exr") +
           " has no anti-aliased depth pass (map one with --map "
           "dpaa=NAME)\n"},
      {{path("far.0001.exr"), "-o", path("out.png")},
       "lumenrake: warning: --auto-range: " + path("far.0001.exr") +
           " has no finite values in the depth pass; black and white points "
           "left as they are\n"},
      {{path("far.####.exr"), "--quiet", "-o", path("out.####.png")},
       "lumenrake: warning: --auto-range: no frame has finite values in the "
       "channel; black and white points left as they are\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST_F(RenderDefaults, IdColoursGiveEachIdItsOwnColourAtEveryDepth) {
  for (const char* channel : {"object-id", "material-id"}) {
    std::set<std::tuple<int, int, int>> colours;
    for (const char* bits : {"8", "16"}) {
      const ToolRun r =
          run({"render", path("shot.exr"), "-c", channel, "--id-colours",
               "--bits", bits, "-o", path("id.png")});
      ASSERT_EQ(r.code, 0) << r.err;
      const testing::PngRead png = read_png(path("id.png"));
      ASSERT_EQ(png.color_type, testing::kRgb);
      const int scale = png.bits == 16 ? 257 : 1;
      auto colour_at = [&](int x, int y) {
        // 16-bit components are 0 .. 32768 of the effect's scale, so
        // compare at 8 bits, rounded.
        auto c = [&](int k) {
          return (png.sample(x, y, k) + scale / 2) / scale;
        };
        return std::tuple{c(0), c(1), c(2)};
      };
      EXPECT_EQ(colour_at(0, 0), std::tuple(0, 0, 0)) << "sky, ID 0";
      // One pixel of each band along the bottom row.
      for (int band = 0; band < 5; ++band) {
        colours.insert(colour_at(band * png.width / 5 + 2, png.height - 1));
      }
    }
    // Five objects give five colours, the same at both depths; the three
    // materials give three.
    EXPECT_EQ(colours.size(), channel[0] == 'o' ? 5u : 3u) << channel;
  }
  // Without the option, the effect's own grey: object ID 5's low byte.
  const ToolRun r = run(
      {"render", path("shot.exr"), "-c", "object-id", "-o", path("grey.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const testing::PngRead grey = read_png(path("grey.png"));
  EXPECT_EQ(grey.color_type, testing::kGrey);
  EXPECT_EQ(bottom(grey, grey.width - 1), 5);
}

// An 8-bit render keeps an object ID's low byte, so IDs above 255 would
// share colours with lower ones without a word.
TEST_F(RenderDefaults, IdColoursWarnOfIdsAnEightBitRenderCannotTellApart) {
  testing::write_tiny_exr(path("many.exr"), 2, 1,
                          {{"ViewLayer.IndexOB.X", {1.0f, 257.0f}}});
  const std::pair<const char*, std::string> cases[] = {
      {"8", "lumenrake: warning: --id-colours: " + path("many.exr") +
                " holds object IDs above 255, and an 8-bit render keeps only "
                "their low byte (IDs 256 apart share a colour, 256 is black); "
                "--bits 16 keeps them apart\n"},
      {"16", ""},
  };
  for (const auto& [bits, err] : cases) {
    const ToolRun r =
        run({"render", path("many.exr"), "-c", "object-id", "--id-colours",
             "--bits", bits, "-o", path("id.png")});
    EXPECT_EQ(r.code, 0) << bits;
    EXPECT_EQ(r.err, err) << bits;
  }
}

TEST_F(RenderDefaults, IdColoursOnOtherChannelsIsAUsageError) {
  const ToolRun r =
      run({"render", path("shot.exr"), "--id-colours", "-o", path("out.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "lumenrake: --id-colours: colours object-id and material-id "
            "renders, not depth\n");
}

}  // namespace
}  // namespace lumenrake::cli

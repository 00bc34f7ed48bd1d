// The built `lumenrake` binary on small EXR files written here: what
// render, probe and channels give, a sequence of two frames, and the
// installed tool finding its installed module.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "imageio/exr_input.h"
#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

// The size of both files SetUp writes. A channel's list therefore has 4 * 2 = 8 values, row by row
// from the top: pixel 3,1 is the value at 1 * 4 + 3 = 7, the last one.
constexpr int kW = 4;
constexpr int kH = 2;

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs from writing over one another. These
    // tests take no parameters, so their names hold no slash to replace.
    dir_ = fs::temp_directory_path() /
           ("lumenrake_cli_tool_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A single-part file, named as renderers commonly write one.
    testing::write_tiny_exr(
        path("shot.exr"), kW, kH,
        {{"Z", {0.0f, 25.0f, 50.0f, 100.0f, -5.0f, 200.0f, 1e10f, 12.3456f}},
         {"N.X", {0.5f, 0, 0, 0, 0, 0, 0, 0}},
         {"N.Y", {-0.25f, 0, 0, 0, 0, 0, 0, 0}},
         {"N.Z", {1.0f, 0, 0, 0, 0, 0, 0, 0}},
         {"objectid", {300.0f, 7.0f, 9.0f, 0, 0, 0, 0, 40000.0f}},
         {"ao", std::vector<float>(8, 1.0f)}});
    // A multilayer file.
    testing::write_tiny_exr(path("layers.exr"), kW, kH,
                            {{"View.Depth.Z", std::vector<float>(8, 7.5f)},
                             {"View.IndexOB.X", std::vector<float>(8, 12.0f)},
                             {"View.Env.R", std::vector<float>(8, 0.05f)},
                             {"View.Env.G", std::vector<float>(8, 0.5f)},
                             {"View.Env.B", std::vector<float>(8, 1.0f)}});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  // The test's own directory goes along with each call, so nothing is shared between tests.
  ToolRun run(const std::vector<std::string>& args) {
    return run_tool(args, dir_);
  }
  fs::path dir_;
};

TEST_F(Tool, RendersDepthThroughTheBlackAndWhitePoints) {
  const ToolRun r = run({"render", path("shot.exr"), "-c", "depth", "--black",
                         "0", "--white", "100", "-o", path("depth.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const testing::PngRead png = testing::read_png(path("depth.png"));
  // The file type is checked before the samples: a depth picture is one grey component, so
  // sample(x, y) needs no third argument.
  EXPECT_EQ(png.color_type, testing::kGrey);
  EXPECT_EQ(png.bits, 8);
  // trunc((v - 0) * 255 / 100), clamped to the range at 8 bits.
  const int expected[kH][kW] = {{0, 63, 127, 255}, {0, 255, 255, 31}};
  // With 2.55 steps per unit, 25 gives 63.75 and is cut to 63, and 12.3456 gives 31.48 and becomes
  // 31. -5 ends at 0, while 200 and the 1e10 of an empty pixel both end at 255.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      EXPECT_EQ(png.sample(x, y), expected[y][x]) << x << "," << y;
  }
}

TEST_F(Tool, RendersFloatDepthUnclampedIntoExr) {
  // Neither -c nor --bits is given, so the defaults are at work: the depth channel, and 32 bits
  // because the output is an .exr.
  const ToolRun r = run({"render", path("shot.exr"), "--black", "0", "--white",
                         "100", "--no-clamp", "-o", path("depth.exr")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // clamp output is enabled at 32 bits
  const PassImage out =
      read_exr(path("depth.exr"), std::vector<std::string>{"R", "A"});
  // 25 of 100 is 0.25, with no factor of 255 as at 8 bits. The next value, -5 of 100, stays at
  // -0.05, which shows that the clamp is really off.
  EXPECT_FLOAT_EQ(out.plane("R")[1], 0.25f);
  EXPECT_FLOAT_EQ(out.plane("R")[4], -0.05f);
  // The file's 1e10 divided by 100 would be 1e8; infinite depth comes out as 1e7 instead of going
  // through the black and white points.
  EXPECT_FLOAT_EQ(out.plane("R")[6], 1e7f);  // infinite depth
  EXPECT_EQ(out.plane("A")[0], 1.0f);
}

TEST_F(Tool, AutoRangeAndDownsampleAndRenderCommand) {
  // Finite range -5..200, the 1e10 of empty pixels left out; every second
  // pixel of every second row at 1/2.
  for (const char* path_flag : {"", "--legacy"}) {
    std::vector<std::string> args{
        "render", path("shot.exr"), "--auto-range", "--downsample", "2",
        "-o",     path("small.png")};
    // An empty string would reach the tool as an argument of its own, so the flag is added just in
    // the second round.
    if (*path_flag) args.push_back(path_flag);
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const testing::PngRead png = testing::read_png(path("small.png"));
    // 4 x 2 at half size is 2 x 1. This is an ASSERT because the samples read next exist only in a
    // picture of that size.
    ASSERT_EQ(png.width, 2);
    ASSERT_EQ(png.height, 1);
    // The range's ends, -5 at 0,1 and 200 at 1,1, lie on pixels the half-size picture skips, so
    // the range must come from the full file. The first sample is 5 * 255 / 205 = 6.2, cut to 6.
    EXPECT_EQ(png.sample(0, 0), int((0.0f + 5.0f) * 255.0f / 205.0f))
        << path_flag;
    // Source pixel 2,0 holds 50: 55 * 255 / 205 = 68.4, cut to 68.
    EXPECT_EQ(png.sample(1, 0), int((50.0f + 5.0f) * 255.0f / 205.0f))
        << path_flag;
  }
}

TEST_F(Tool, WarnsOfGreyedOutOptionsAndRendersAnyway) {
  const ToolRun r = run({"render", path("shot.exr"), "-c", "normals",
                         "--no-clamp", "--bits", "16", "-o", path("n.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  // A warning leaves the exit code at 0 but must be the whole of standard error, so the text is
  // compared in full.
  EXPECT_EQ(
      r.err,
      "lumenrake: warning: --no-clamp: the effect greys out \"Clamp Output\" "
      "for this channel and depth, so it has no effect\n");
  // Red at 0,0 carries N.X, which is 0.5. The exact result is 49151.25, so the expected 49151
  // drops the fraction.
  const testing::PngRead png = testing::read_png(path("n.png"));
  EXPECT_EQ(png.color_type, testing::kRgb);
  EXPECT_EQ(png.bits, 16);
  // (0.5 + 1) * 16384 = 24576 of 32768, as 16-bit PNG 24576 * 65535 / 32768.
  EXPECT_EQ(png.sample(0, 0, 0), 49151);
}

TEST_F(Tool, ProbePrintsTheInfoPanelLines) {
  // The depth 12.3456 prints as 12.35. At half size pixel 3,1 is taken down to 2,0, so object ID 9
  // appears and not the 40000 stored at 3,1. Background components are rounded: 0.05 * 255 = 12.75
  // gives 13, and 127.5 gives 128. The last case maps uv by hand to N.X and ao, which are 0 and 1
  // at 1,0.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"probe", path("shot.exr"), "--at", "3,1"},
       "Layer Coordinates: 3, 1\nDepth 12.35\n"},
      {{"probe", path("shot.exr"), "--at", "2,1", "--window", "comp"},
       "Layer Coordinates: 2, 1\nPlus Infinity\n"},
      {{"probe", path("shot.exr"), "--at", "0,0", "-c", "normals"},
       "Layer Coordinates: 0, 0\nNormal 0.50, -0.25, 1.00\n"},
      {{"probe", path("shot.exr"), "--at", "0,0", "-c", "object-id"},
       "Layer Coordinates: 0, 0\nObject ID 300\n"},
      {{"probe", path("shot.exr"), "--at", "3,1", "-c", "object-id",
        "--downsample", "2"},
       "Layer Coordinates: 3, 1\nObject ID 9\n"},
      {{"probe", path("layers.exr"), "--at", "1,1", "-c", "object-id"},
       "Layer Coordinates: 1, 1\nObject ID 12\n"},
      {{"probe", path("layers.exr"), "--at", "1,1", "-c", "background"},
       "Layer Coordinates: 1, 1\nBackground Color 13 128 255\n"},
      {{"probe", path("shot.exr"), "--at", "1,0", "-c", "uv", "--map",
        "uv=N.X,ao"},
       "Layer Coordinates: 1, 0\nTexture uv 0.00, 1.00\n"},
  };
  for (const Case& c : cases) {
    // args[3] is the pixel after --at and labels a failure, so the arguments must keep that order.
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, 0) << c.args[3] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[3];
  }
}

TEST_F(Tool, ChannelsListsTheMappingAndTheRest) {
  const ToolRun r = run({"channels", path("shot.exr")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Shows the effect's own type beside the file's: objectid is float in the file but handed over
  // in 2 bytes, and the three normals make 3 * 4 = 12 bytes per pixel. A channel that no type
  // claims is listed as unmapped.
  EXPECT_EQ(
      r.out,
      path("shot.exr") +
          ": 4 x 2, 6 channels\n"
          "  depth        DPTH  FLT4 x 1,  4 bytes per pixel  <- Z (float)\n"
          "  object-id    OBID  UST2 x 1,  2 bytes per pixel  <- objectid "
          "(float)\n"
          "  normals      NRML  FLT4 x 3, 12 bytes per pixel  <- N.X (float), "
          "N.Y (float), N.Z (float)\n"
          "unmapped: ao (float)\n");
}

TEST_F(Tool, ChannelsNamesTheViewLayersAndTheOnesUsed) {
  // EXR keeps channels sorted by name, so "Alt" comes before "ViewLayer";
  // ViewLayer's passes map more channel types, so every pass comes from it.
  testing::write_blender_exr(path("two.exr"), {},
                             {{"Alt.Depth.Z", std::vector<float>(64 * 48)}});
  // No layer is asked for, so the tool has to choose one and explain its choice in the "using:"
  // line.
  const ToolRun r = run({"channels", path("two.exr")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  depth        DPTH  FLT4 x 1,  4 bytes per pixel  "
                       "<- ViewLayer.Depth.Z (float)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("unmapped: Alt.Depth.Z (float)\n"
                       "view layers: Alt, ViewLayer\n"
                       "  Alt: depth\n"
                       "  ViewLayer: depth, object-id, uv, normals, coverage, "
                       "unclamped, material-id\n"
                       "using: ViewLayer, whose passes map the most channel "
                       "types, for every pass found by name (--layer NAME "
                       "picks another)\n"),
            std::string::npos)
      << r.out;
  // The layer is called "Alt" and asked for as "alt", so the name must match whatever its case.
  // Its single pass maps depth, and ViewLayer's passes go to the unmapped list.
  const ToolRun picked = run({"channels", path("two.exr"), "--layer", "alt"});
  ASSERT_EQ(picked.code, 0) << picked.err;
  EXPECT_NE(picked.out.find(": 64 x 48, 13 channels\n"
                            "  depth        DPTH  FLT4 x 1,  4 bytes per "
                            "pixel  <- Alt.Depth.Z (float)\n"
                            "unmapped: "),
            std::string::npos)
      << picked.out;
  EXPECT_NE(picked.out.find("\nusing: Alt (--layer)\n"), std::string::npos)
      << picked.out;
}

// One worker decodes each frame into the bytes of the one before; two
// share the frames.
TEST_F(Tool, RendersASequenceFrameByFrame) {
  // At 2.55 per unit these give 25.5, 229.5 and 102, cut to the values below. They all differ, so
  // a frame that kept the bytes of the one before would show.
  const float depth[3] = {10.0f, 90.0f, 40.0f};
  const int expected[3] = {25, 229, 102};
  for (int f = 0; f < 3; ++f) {
    testing::write_tiny_exr(path("seq.000" + std::to_string(f + 1) + ".exr"),
                            kW, kH, {{"Z", std::vector<float>(8, depth[f])}});
  }
  for (const char* jobs : {"1", "2"}) {
    // The input pattern uses # marks and the output pattern %04d, so both spellings are exercised
    // in one run.
    const ToolRun r =
        run({"render", path("seq.####.exr"), "--frames", "1-3", "--jobs", jobs,
             "--black", "0", "--white", "100", "-o", path("out.%04d.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int f = 0; f < 3; ++f) {
      const std::string out = path("out.000" + std::to_string(f + 1) + ".png");
      // Not a terminal: one line per frame, in the order they finish.
      EXPECT_NE(
          r.out.find("frame " + std::to_string(f + 1) + ": " + out + "\n"),
          std::string::npos);
      // Reads the last pixel, at 3,1, so a frame filled just in part would be noticed.
      EXPECT_EQ(testing::read_png(out).sample(3, 1), expected[f])
          << "frame " << f + 1 << ", --jobs " << jobs;
    }
  }
}

TEST_F(Tool, InstalledToolFindsTheInstalledModule) {
  // The install goes inside the test's directory, so TearDown clears it away and the system's own
  // folders stay untouched.
  const fs::path prefix = dir_ / "prefix";
  // The paths are quoted for the shell, as a build or temporary folder may have spaces in its
  // name.
  const std::string install = std::string("\"") + LUMENRAKE_CMAKE +
                              "\" --install \"" + LUMENRAKE_BUILD_DIR +
                              "\" --prefix \"" + prefix.string() +
                              "\" > /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const fs::path tool = prefix / "bin" / "lumenrake";
  const fs::path module =
      prefix / LUMENRAKE_MODULE_INSTALL_DIR / "lumenrake.so";
  ASSERT_TRUE(fs::exists(tool));
  ASSERT_TRUE(fs::exists(module));
  // Starts the copy under the prefix, not the one in the build folder that run() uses; otherwise
  // the module of the build could be found and the test would prove nothing.
  const ToolRun r = testing::run_program(
      tool.string(), {"demo", "--size", "32x18", "-o", path("demo")}, dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  // The first output line names the module that was loaded, and it must be the installed one.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Effect module: " + module.string());
  EXPECT_TRUE(fs::exists(path("demo/contact-sheet.png")));
}

}  // namespace
}  // namespace lumenrake::cli

// A crop in its frame through the built binary: `render` and `sheet` with
// --full-frame write the display window with the data window's render at
// its place and the effect's no-channel output (opaque black) around it;
// `probe --in display` takes display pixels and names the layer pixel.
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::BlenderRender;
using testing::read_png;
using testing::ToolRun;

// A 64 x 48 crop at (30, 20) of a 160 x 120 frame.
constexpr int kLeft = 30, kTop = 20, kFrameW = 160, kFrameH = 120;

// Each test starts from a fresh crop.exr whose data window covers display pixels 30,20 to 93,67
// inclusive. The tests get their expected positions from the same constants that place the crop
// here.
class Crop : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    // The base fixture supplies path(), so it is set up before the file is written; googletest
    // doesn't call an overridden SetUp by itself.
    ToolDirTest::SetUp();
    render_.origin_x = kLeft;
    render_.origin_y = kTop;
    render_.display_width = kFrameW;
    render_.display_height = kFrameH;
    testing::write_blender_exr(path("crop.exr"), render_);
  }
  ToolRun render(std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args{"render", path("crop.exr"), "-o", path(out),
                                  "--quiet"};
    // The extra options follow the fixed ones, so a test can run the same command twice with a
    // single flag added.
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  BlenderRender render_;
};

// The plain render serves as the reference: each case runs with and without --full-frame, and the
// framed picture must equal the plain one inside the crop's rectangle and 0 outside it. This
// checks placement without knowing what the effect draws.
TEST_F(Crop, FullFramePngHoldsTheDataWindowAtItsPlace) {
  struct Case {
    std::vector<std::string> args;
    int shrink;  // --downsample
  } cases[] = {
      {{"-c", "depth"}, 1},
      {{"-c", "object-id", "--id-colours"}, 1},
      {{"-c", "normals", "--bits", "16"}, 1},
      {{"-c", "depth", "--downsample", "2"}, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(render(c.args, "crop.png").code, 0) << c.args[1];
    std::vector<std::string> framed_args = c.args;
    framed_args.push_back("--full-frame");
    const ToolRun r = render(framed_args, "frame.png");
    ASSERT_EQ(r.code, 0) << c.args[1] << r.err;
    EXPECT_EQ(r.err, "") << c.args[1];
    const testing::PngRead crop = read_png(path("crop.png"));
    const testing::PngRead frame = read_png(path("frame.png"));
    ASSERT_EQ(frame.width, kFrameW / c.shrink) << c.args[1];
    ASSERT_EQ(frame.height, kFrameH / c.shrink) << c.args[1];
    // The channel count below is taken from the plain render and used to read both pictures, so
    // their colour types have to agree first.
    ASSERT_EQ(frame.color_type, crop.color_type) << c.args[1];
    // At a shrink of 2 the 80 x 60 frame holds the crop at (15, 10). Both offsets are even, so the
    // division is exact and no output pixel mixes crop and surround.
    const int left = kLeft / c.shrink, top = kTop / c.shrink;
    const int channels = crop.color_type == testing::kRgb ? 3 : 1;
    int wrong_inside = 0, wrong_outside = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const bool inside = x >= left && x < left + crop.width && y >= top &&
                            y < top + crop.height;
        for (int k = 0; k < channels; ++k) {
          // The plain render is sampled only inside the rectangle; elsewhere x - left or y - top
          // would fall outside its picture.
          const int want = inside ? crop.sample(x - left, y - top, k) : 0;
          (inside ? wrong_inside : wrong_outside) +=
              frame.sample(x, y, k) != want;
        }
      }
    }
    EXPECT_EQ(wrong_inside, 0) << c.args[1];
    EXPECT_EQ(wrong_outside, 0) << c.args[1];
  }
}

TEST_F(Crop, FullFrameExrIsTheDisplayWindowWithOpaqueBlackAround) {
  // Written under another name because crop.exr is the input that the second render still has to
  // read. Only the exit code of this run is checked.
  ASSERT_EQ(render({"--black", "5", "--white", "31"}, "crop.exr.out.exr").code,
            0);
  const ToolRun r =
      render({"--black", "5", "--white", "31", "--full-frame"}, "frame.exr");
  ASSERT_EQ(r.code, 0) << r.err;
  Imf::RgbaInputFile file(path("frame.exr").c_str());
  // Box2i includes both corners, so a 160 x 120 frame ends at (159, 119).
  const Imath::Box2i frame(Imath::V2i(0, 0),
                           Imath::V2i(kFrameW - 1, kFrameH - 1));
  EXPECT_EQ(file.header().dataWindow(), frame);
  EXPECT_EQ(file.header().displayWindow(), frame);
  std::vector<Imf::Rgba> pixels(kFrameW * kFrameH);
  // The strides count pixels, not bytes. The base pointer stands for pixel (0, 0), which is where
  // the expected data window begins, so it needs no offset.
  file.setFrameBuffer(pixels.data(), 1, kFrameW);
  file.readPixels(0, kFrameH - 1);
  auto at = [&](int x, int y) { return pixels[y * kFrameW + x]; };
  // Two far corners of the frame, then the pixels that touch the crop: column 29 just left of it
  // and column 94 just right of its last column, 93. An offset wrong by one column would put crop
  // pixels on one of them.
  for (const auto& [x, y] : {std::pair{0, 0},
                             {kFrameW - 1, kFrameH - 1},
                             {kLeft - 1, kTop + 40},
                             {kLeft + 64, kTop}}) {
    EXPECT_EQ(float(at(x, y).r), 0.0f) << x << "," << y;
    EXPECT_EQ(float(at(x, y).a), 1.0f) << x << "," << y;
  }
  // The data window's first ground pixel: depth 5 at the black point; its
  // last column: depth 31 at the white point.
  EXPECT_EQ(float(at(kLeft, kTop + 47).r), 0.0f);
  EXPECT_EQ(float(at(kLeft + 63, kTop + 47).r), 1.0f);
  EXPECT_EQ(float(at(kLeft + 63, kTop + 47).a), 1.0f);
}

TEST_F(Crop, FullFrameSheetTilesAreTheFrame) {
  const ToolRun r = run({"sheet", path("crop.exr"), "--full-frame", "-o",
                         path("s.png"), "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  const testing::PngRead png = read_png(path("s.png"));
  // Tiles of the 160 x 120 frame shrunk by 2, 4 pixels from the edge: the
  // frame's corner black, the crop's sky (beyond the depth's white point)
  // white at (15, 10) of the tile.
  constexpr int kGap = 4;
  // Inside the tile, (14, 9) covers frame pixels 28..29 by 18..19, wholly outside the crop, and
  // (16, 11) covers 32..33 by 22..23, wholly inside. The two samples therefore straddle the crop's
  // corner at (15, 10).
  EXPECT_EQ(png.sample(kGap, kGap, 0), 0);
  EXPECT_EQ(png.sample(kGap + 14, kGap + 9, 0), 0);
  EXPECT_EQ(png.sample(kGap + 16, kGap + 11, 0), 255);
  // Room for at least four tiles of 80 pixels side by side with five gaps of 4, which is 340
  // pixels; tiles cut to the crop would be only 32 wide.
  EXPECT_GE(png.width, 4 * (kFrameW / 2) + 5 * kGap);
}

// getline drops the line ends, and a final newline adds no empty entry, so "a\nb\n" gives two
// lines and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Layer pixels count from the crop's top left whichever origin --at uses. From the bottom left, y
// first becomes 119 - y: 99 turns into 20, the crop's top row and so layer row 0, while 100 turns
// into 19, just above the crop. The same flip makes rows 20 to 67 read as 52 to 99 in the error.
TEST_F(Crop, ProbeInDisplayTakesDisplayPixels) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string first;  // the first line of output, or of the error
  } cases[] = {
      {{"--at", "30,20"}, 0, "display 30,20 is layer pixel 0,0"},
      {{"--at", "93,67"}, 0, "display 93,67 is layer pixel 63,47"},
      {{"--at", "30,99", "--origin", "bottom-left"},
       0,
       "display 30,99 is layer pixel 0,0"},
      {{"--at", "93,52", "--origin", "bottom-left"},
       0,
       "display 93,52 is layer pixel 63,47"},
      {{"--at", "29,20"},
       1,
       "lumenrake: --at 29,20: outside the data window of " + path("crop.exr") +
           ", which covers display pixels 30,20 to 93,67"},
      {{"--at", "30,100", "--origin", "bottom-left"},
       1,
       "lumenrake: --at 30,100: outside the data window of " +
           path("crop.exr") +
           ", which covers display pixels 30,52 to 93,99 (from the bottom "
           "left)"},
      {{"--at", "160,0"},
       1,
       "lumenrake: --at 160,0: outside the 160 x 120 display window of " +
           path("crop.exr")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"probe", path("crop.exr"), "--in", "display"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, c.code) << c.args[1] << r.err;
    // A refused probe must explain itself in one line on the error stream; a successful one prints
    // three lines on standard output. The size is asserted before lines[0] and lines[1] are read.
    const std::vector<std::string> lines = lines_of(c.code ? r.err : r.out);
    ASSERT_EQ(lines.size(), c.code ? 1u : 3u) << c.args[1];
    EXPECT_EQ(lines[0], c.first);
    if (c.code == 0) {
      // The effect's own line names the same layer pixel.
      const std::string layer = c.first.substr(c.first.rfind(' ') + 1);
      EXPECT_EQ(lines[1],
                "Layer Coordinates: " + layer.substr(0, layer.find(',')) +
                    ", " + layer.substr(layer.find(',') + 1));
    }
  }
  // Without --in display, --at stays a layer pixel.
  const ToolRun r = run({"probe", path("crop.exr"), "--at", "0,0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out)[0], "Layer Coordinates: 0, 0");
}

}  // namespace
}  // namespace lumenrake::cli

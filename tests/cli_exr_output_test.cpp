// EXR renders through the built tool keep their input's place and frame
// attributes, and --grey writes one Y channel.
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <gtest/gtest.h>

#include "imageio/exr_input.h"
#include "support/blender_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

// Both corners are inside the box, as in OpenEXR's windows: 64 pixels from x = 100 end at 163, not
// 164.
Imath::Box2i box(int x0, int y0, int x1, int y1) {
  return {Imath::V2i(x0, y0), Imath::V2i(x1, y1)};
}

class ExrOutput : public testing::ToolDirTest {
 protected:
  // The base's setup goes first, since the file is written through its path(). Every test then has
  // its own crop.exr to read.
  void SetUp() override {
    ToolDirTest::SetUp();
    // A 64 x 48 crop at (100, 50) of a 1920 x 1080 frame.
    render_.origin_x = 100;
    render_.origin_y = 50;
    render_.display_width = 1920;
    render_.display_height = 1080;
    render_.with_attributes = true;
    testing::write_blender_exr(path("crop.exr"), render_);
  }
  testing::BlenderRender render_;
};

TEST_F(ExrOutput, KeepsTheWindowsAndTheFrameAttributes) {
  // Downsampling by 2 halves the corners, rounding down: 100,50 to 163,97 becomes 50,25 to 81,48,
  // which is 32 x 24 pixels, and the display window's 1919,1079 becomes 959,539.
  struct Case {
    std::vector<std::string> extra;
    Imath::Box2i data, display;
  } cases[] = {
      {{}, box(100, 50, 163, 97), box(0, 0, 1919, 1079)},
      {{"--downsample", "2"}, box(50, 25, 81, 48), box(0, 0, 959, 539)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", path("crop.exr"), "--quiet", "-o",
                                  path("out.exr")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Opened with the OpenEXR library directly, so the header is seen as other programs see it and
    // not through the project's own reader.
    Imf::InputFile file(path("out.exr").c_str());
    const Imf::Header& h = file.header();
    EXPECT_EQ(h.dataWindow(), c.data);
    EXPECT_EQ(h.displayWindow(), c.display);
    EXPECT_EQ(h.pixelAspectRatio(), 2.0f);
    // Asserted before the value is read, because the accessor throws when the attribute is absent.
    ASSERT_TRUE(Imf::hasFramesPerSecond(h));
    EXPECT_EQ(double(Imf::framesPerSecond(h)), 24.0);
    ASSERT_TRUE(Imf::hasTimeCode(h));
    EXPECT_EQ(Imf::timeCode(h).hours(), 1);
    EXPECT_EQ(Imf::timeCode(h).frame(), 4);
    ASSERT_TRUE(Imf::hasWorldToCamera(h) && Imf::hasWorldToNDC(h));
    // The same matrix entries are expected in both cases: halving the pixels leaves the camera
    // matrices alone.
    EXPECT_EQ(Imf::worldToCamera(h)[3][2], 3.0f);
    EXPECT_EQ(Imf::worldToNDC(h)[3][2], 1.5f);
  }
  // The pixels sit in the data window as they did: the near edge black.
  const PassImage out =
      read_exr(path("out.exr"), std::vector<std::string>{"R"});
  // The second case wrote out.exr last, so this is the downsampled image: 32 wide, with row 23 the
  // last of its 24. The index is 32 * 23 = 736, the bottom left pixel.
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.plane("R")[static_cast<std::size_t>(out.width) * 23], 0.0f);
}

TEST_F(ExrOutput, ChannelsSaysWhereACropSits) {
  const ToolRun r = run({"channels", path("crop.exr")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\ndata window 100,50 to 163,97 in the display window "
                       "0,0 to 1919,1079 (the layer is the data window; pixel "
                       "0,0 is its top left)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ExrOutput, GreyWritesOneYChannelOfTheRender) {
  for (const char* channel : {"depth", "object-id"}) {
    // The ordinary render is the reference, and its R plane is what the Y plane must equal.
    ToolRun r = run({"render", path("crop.exr"), "-c", channel, "--quiet", "-o",
                     path("rgba.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"render", path("crop.exr"), "-c", channel, "--grey", "--quiet",
             "-o", path("y.exr")});
    ASSERT_EQ(r.code, 0) << r.err;
    Imf::InputFile file(path("y.exr").c_str());
    std::vector<std::string> names;
    for (auto it = file.header().channels().begin();
         it != file.header().channels().end(); ++it) {
      names.emplace_back(it.name());
    }
    // The full list is compared, so an alpha or colour channel written beside Y fails too.
    EXPECT_EQ(names, std::vector<std::string>{"Y"}) << channel;
    // Float planes compared value for value, with no tolerance: --grey may change the channels,
    // not the numbers.
    EXPECT_EQ(
        read_exr(path("y.exr"), std::vector<std::string>{"Y"}).plane("Y"),
        read_exr(path("rgba.exr"), std::vector<std::string>{"R"}).plane("R"))
        << channel;
  }
}

TEST_F(ExrOutput, GreyOnlyForGreyRendersIntoExr) {
  // The three refusals differ in cause: a channel that is not grey, a grey channel turned to
  // colour by --id-colours, and an output that is not an EXR.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-c", "normals", "-o", path("n.exr")},
       "lumenrake: --grey: the normals render is not grey (depth, object-id, "
       "coverage and material-id are)\n"},
      {{"-c", "object-id", "--id-colours", "-o", path("n.exr")},
       "lumenrake: --grey: the object-id render in ID colours is not grey "
       "(depth, object-id, coverage and material-id are)\n"},
      {{"-o", path("d.png")},
       "lumenrake: --grey: writes an EXR's one Y channel; a PNG of a grey "
       "render is greyscale already\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", path("crop.exr"), "--grey"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    // Code 2 marks a request that is wrong in itself, as opposed to 1 for a file that lacks what
    // was asked.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace lumenrake::cli

// `lumenrake sheet` and the demo's sheet through the built binary: every
// channel of a Blender-style render on one sheet, with the points render
// would choose, and captions drawn under each tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::BlenderRender;
using testing::read_png;
using testing::ToolRun;

constexpr int kGap = 4;
constexpr int kGround = 40;

// Where tile n of a four-column sheet of `rows` rows begins, and where its
// caption does.
struct SheetLayout {
  int cell_w, cell_h, tile_h;
  SheetLayout(const testing::PngRead& png, int rows, int tile_h_)
      : cell_w((png.width - 5 * kGap) / 4),
        cell_h((png.height - (rows + 1) * kGap) / rows),
        tile_h(tile_h_) {}
  int x(int n) const { return kGap + (n % 4) * (cell_w + kGap); }
  int y(int n) const { return kGap + (n / 4) * (cell_h + kGap); }
};

// Whether the caption area under tile n holds text: pixels well lighter
// than the ground.
bool has_caption(const testing::PngRead& png, const SheetLayout& at, int n) {
  int light = 0;
  for (int y = at.y(n) + at.tile_h; y < at.y(n) + at.cell_h; ++y) {
    for (int x = at.x(n); x < at.x(n) + at.cell_w; ++x)
      light += png.sample(x, y, 0) > 150;
  }
  return light > 20;
}

class Sheet : public testing::ToolDirTest {};

TEST_F(Sheet, EveryChannelOfTheFileWithCaptions) {
  const BlenderRender render;
  std::vector<float> aa;
  for (int y = 0; y < render.height; ++y) {
    for (int x = 0; x < render.width; ++x) aa.push_back(render.depth_at(x, y));
  }
  testing::write_blender_exr(path("shot.exr"), render,
                             {{"ViewLayer.DepthAA.Z", aa}});
  const ToolRun r = testing::run_program(
      LUMENRAKE_TOOL, {"sheet", path("shot.exr"), "--id-colours"}, dir_, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Wrote shot-sheet.png: 8 channels of " + path("shot.exr") + "\n");
  const testing::PngRead png = read_png(path("shot-sheet.png"));
  ASSERT_EQ(png.color_type, testing::kRgb);
  // depth, depth anti-aliased, object-id, uv; normals, coverage, unclamped,
  // material-id: 32 x 24 tiles of the 64 x 48 render.
  const SheetLayout at(png, 2, render.height / 2);
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(has_caption(png, at, n)) << n;
  const int bottom = at.tile_h - 1;
  // Both depths over their auto range, black at the near edge and white at
  // the far one (less the averaging of 2 x 2 pixels).
  for (int n : {0, 1}) {
    EXPECT_NEAR(png.sample(at.x(n), at.y(n) + bottom), 0, 3) << n;
    EXPECT_NEAR(png.sample(at.x(n) + 31, at.y(n) + bottom), 255, 3) << n;
  }
  // Object IDs in colour: the first band is not grey, the sky black.
  const int ox = at.x(2), oy = at.y(2);
  EXPECT_EQ(png.sample(ox, oy, 0) + png.sample(ox, oy, 1), 0);
  EXPECT_NE(png.sample(ox + 1, oy + bottom, 0),
            png.sample(ox + 1, oy + bottom, 1));
  // The unclamped colour 0 to 1: red 0.8 at the right edge.
  EXPECT_NEAR(png.sample(at.x(6) + 31, at.y(6) + bottom, 0), 204, 3);
  // The ground between the tiles.
  EXPECT_EQ(png.sample(at.x(1) - 2, at.y(1), 0), kGround);
}

TEST_F(Sheet, DemoSheetHasCaptions) {
  const ToolRun r = run({"demo", "--size", "96x54", "-o", path("demo")});
  ASSERT_EQ(r.code, 0) << r.err;
  const testing::PngRead png = read_png(path("demo/contact-sheet.png"));
  const SheetLayout at(png, 2, 27);
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(has_caption(png, at, n)) << n;
}

// A tall render is shrunk to the tile size by its height, as a wide one is
// by its width: 4 x 1200 by 3, to a tile 400 high above its caption.
TEST_F(Sheet, ATallRenderIsShrunkByItsHeight) {
  testing::write_tiny_exr(path("tall.exr"), 4, 1200,
                          {{"Z", std::vector<float>(4 * 1200, 2.0f)}});
  const ToolRun r = run({"sheet", path("tall.exr"), "-o", path("s.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const testing::PngRead png = read_png(path("s.png"));
  EXPECT_GT(png.height, 400 + 2 * kGap);
  EXPECT_LT(png.height, 480 + 2 * kGap) << "tile and caption";
}

// The sheet is 8 bits, whose ID renders hold the ID's low byte.
TEST_F(Sheet, IdColoursWarnOfIdsAboveAByte) {
  testing::write_tiny_exr(path("many.exr"), 2, 1,
                          {{"ViewLayer.IndexOB.X", {1.0f, 257.0f}}});
  const ToolRun r =
      run({"sheet", path("many.exr"), "--id-colours", "-o", path("s.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + path("s.png") + ": 1 channel of " +
                       path("many.exr") + "\n");
  EXPECT_EQ(r.err, "lumenrake: warning: --id-colours: " + path("many.exr") +
                       " holds object IDs above 255, and an 8-bit render "
                       "keeps only their low byte (IDs 256 apart share a "
                       "colour, 256 is black); lumenrake render --bits 16 "
                       "keeps them apart\n");
}

// Passes of a 960 x 8 render, each a ramp across, shown on a sheet as tiles
// of 480 x 4: wider than any caption, so a cell is exactly a tile wide.
constexpr int kWideW = 960;
constexpr int kWideH = 8;
constexpr int kWideTileW = kWideW / 2;
constexpr int kWideTileH = kWideH / 2;

void write_wide(const std::string& file,
                const std::vector<std::string>& channels) {
  std::vector<float> ramp;
  for (int y = 0; y < kWideH; ++y) {
    for (int x = 0; x < kWideW; ++x) ramp.push_back(float(x) / kWideW);
  }
  std::map<std::string, std::vector<float>> planes;
  for (const std::string& c : channels) planes[c] = ramp;
  testing::write_tiny_exr(file, kWideW, kWideH, planes);
}

// Light pixels (text) and the ground, by the first component.
bool light(const testing::PngRead& png, int x, int y) {
  return png.sample(x, y, 0) > 150;
}

// A sheet is as many columns wide as it has tiles, up to four, and as many
// rows as four to a row needs.
TEST_F(Sheet, ColumnsUpToFourAndRowsAsNeeded) {
  struct Case {
    std::vector<std::string> channels;
    int tiles, columns, rows;
  } cases[] = {
      {{"Z"}, 1, 1, 1},
      {{"Z", "N.X", "N.Y", "N.Z"}, 2, 2, 1},
      {{"Z", "N.X", "N.Y", "N.Z", "U", "V"}, 3, 3, 1},
      {{"Z", "N.X", "N.Y", "N.Z", "U", "V", "A", "objectid"}, 5, 4, 2},
  };
  int one_row_height = 0;
  for (const Case& c : cases) {
    write_wide(path("wide.exr"), c.channels);
    const ToolRun r = run({"sheet", path("wide.exr"), "-o", path("s.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string count =
        std::to_string(c.tiles) + (c.tiles == 1 ? " channel" : " channels");
    ASSERT_NE(r.out.find(count), std::string::npos) << r.out;
    const testing::PngRead png = read_png(path("s.png"));
    EXPECT_EQ(png.width, c.columns * kWideTileW + (c.columns + 1) * kGap)
        << c.tiles << " tiles";
    if (c.rows == 1) {
      one_row_height = png.height;
    } else {
      // Cells of the same height, one row below the other.
      EXPECT_EQ(png.height, 2 * one_row_height - kGap) << c.tiles << " tiles";
    }
  }
}

// Each caption goes under its own tile: starting at the tile's left edge a
// gap below it, within its cell, and nowhere else; the caption of one
// channel is the same whichever column its tile is in.
TEST_F(Sheet, EachCaptionIsUnderItsOwnTile) {
  // depth, uv, normals (in popup order); and normals alone.
  write_wide(path("three.exr"), {"Z", "N.X", "N.Y", "N.Z", "U", "V"});
  write_wide(path("one.exr"), {"N.X", "N.Y", "N.Z"});
  ASSERT_EQ(run({"sheet", path("three.exr"), "-o", path("three.png")}).code, 0);
  ASSERT_EQ(run({"sheet", path("one.exr"), "-o", path("one.png")}).code, 0);
  const testing::PngRead three = read_png(path("three.png"));
  const testing::PngRead one = read_png(path("one.png"));
  ASSERT_EQ(three.width, 3 * kWideTileW + 4 * kGap);
  ASSERT_EQ(one.width, kWideTileW + 2 * kGap);

  // Where cell n's tile and caption lie; everything else is ground.
  auto inside_tile = [](int n, int x, int y) {
    const int ox = kGap + n * (kWideTileW + kGap);
    return x >= ox && x < ox + kWideTileW && y >= kGap && y < kGap + kWideTileH;
  };
  const int band_top = kGap + kWideTileH + kGap;
  for (const auto* png : {&three, &one}) {
    const int cells = png == &three ? 3 : 1;
    const int band_bottom = png->height - kGap;
    int stray = 0;
    for (int y = 0; y < png->height; ++y) {
      for (int x = 0; x < png->width; ++x) {
        bool in_cell = false;
        for (int n = 0; n < cells; ++n) {
          const int ox = kGap + n * (kWideTileW + kGap);
          in_cell = in_cell || inside_tile(n, x, y) ||
                    (x >= ox && x < ox + kWideTileW && y >= band_top &&
                     y < band_bottom);
        }
        if (!in_cell) stray += png->sample(x, y, 0) != kGround;
      }
    }
    EXPECT_EQ(stray, 0) << cells << " cells: pixels off the ground outside "
                        << "the tiles and captions";
    for (int n = 0; n < cells; ++n) {
      const int ox = kGap + n * (kWideTileW + kGap);
      int top = -1, left = png->width;
      for (int y = band_top; y < band_bottom; ++y) {
        for (int x = ox; x < ox + kWideTileW; ++x) {
          if (!light(*png, x, y)) continue;
          if (top < 0) top = y;
          left = std::min(left, x);
        }
      }
      ASSERT_GE(top, 0) << "no caption under tile " << n;
      EXPECT_LT(top, band_top + 6) << "caption " << n << " starts low";
      EXPECT_LT(left, ox + 4) << "caption " << n << " starts right";
    }
  }
  // The normals caption, third in the three, alone in the one.
  const int rows = std::min(three.height, one.height) - kGap - band_top;
  int differing = 0;
  for (int y = band_top; y < band_top + rows; ++y) {
    for (int x = 0; x < kWideTileW; ++x) {
      differing += light(three, kGap + 2 * (kWideTileW + kGap) + x, y) !=
                   light(one, kGap + x, y);
    }
  }
  EXPECT_EQ(differing, 0) << "the normals caption differs by column";
}

TEST_F(Sheet, FailsOnAFileWithoutPassesOrAnOutputThatIsNotPng) {
  testing::write_tiny_exr(path("ao.exr"), 2, 2,
                          {{"ao", std::vector<float>(4, 1.0f)}});
  testing::write_blender_exr(path("shot.exr"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"sheet", path("ao.exr"), "-o", path("s.png")},
       1,
       "lumenrake: " + path("ao.exr") +
           ": no pass maps to a channel (see `lumenrake channels`)\n"},
      {{"sheet", path("shot.exr"), "-o", path("s.exr")},
       2,
       "lumenrake: " + path("s.exr") + ": the sheet is a .png\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace lumenrake::cli

#pragma once

#include <span>
#include <string>
#include <vector>

#include "imageio/rendered_image.h"
#include "picture/label_font.h"

namespace lumenrake::cli {

inline constexpr int kSheetColumns = 4;
inline constexpr int kSheetGap = 4;
// The captions' font size, pixels per em.
inline constexpr int kSheetLabelPixels = 14;
// Tiles are shrunk until they are at most this wide and this high.
inline constexpr int kSheetTileSize = 480;

// One render on a sheet and the lines of text under it.
struct SheetTile {
  RenderedImage image;  // 8 bits
  std::vector<std::string> caption;
};

// The shrink factor for renders of width x height: 2, or as much more as
// keeps a tile within kSheetTileSize each way.
int sheet_shrink(int width, int height);

// 8-bit renders in the given order, each shrunk by `shrink` (averaging
// blocks of shrink x shrink pixels), in rows of four on a dark grey ground,
// kSheetGap apart. With a font each tile's caption goes under it in light
// grey, and the columns are wide enough for the longest line.
RenderedImage make_contact_sheet(std::span<const SheetTile> tiles, int shrink,
                                 const LabelFont* font);

}  // namespace lumenrake::cli

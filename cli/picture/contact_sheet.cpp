/*
 * Builds a contact sheet in two passes over the tiles. The first finds one cell size that fits the
 * largest shrunk render and, with a font, the widest line and the longest caption. The second
 * writes each render and its caption into its cell of the sheet, which has been filled with grey
 * by then. Cells share that one size, so a smaller render leaves ground around it.
 */
#include "picture/contact_sheet.h"

#include <algorithm>
#include <stdexcept>

namespace lumenrake::cli {

namespace {

constexpr std::uint8_t kGround = 40;
constexpr std::uint8_t kText = 220;

// The render shrunk into the sheet with its top left at (ox, oy).
void place(RenderedImage& sheet, const RenderedImage& r, int shrink, int ox,
           int oy) {
  // The division rounds down, so leftover columns and rows at the right and bottom are dropped:
  // 1001 pixels shrunk by 3 give 333, and the last 2 are not read.
  const int tw = std::max(1, r.width / shrink);
  const int th = std::max(1, r.height / shrink);
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      std::uint8_t* dst = sheet.data.data() +
                          sheet.row_bytes() * static_cast<std::size_t>(oy + y) +
                          static_cast<std::size_t>(ox + x) * 4;
      for (int c = 0; c < 4; ++c) {
        int sum = 0, samples = 0;
        for (int dy = 0; dy < shrink; ++dy) {
          for (int dx = 0; dx < shrink; ++dx) {
            const int sx = shrink * x + dx, sy = shrink * y + dy;
            // True only for a render narrower or lower than one block; its pixels then average the
            // samples that exist.
            if (sx >= r.width || sy >= r.height) continue;
            sum += static_cast<int>(r.component(sx, sy, c));
            ++samples;
          }
        }
        dst[c] = static_cast<std::uint8_t>(
            samples ? (sum + samples / 2) / samples : 0);
      }
    }
  }
}

}  // namespace

int sheet_shrink(int width, int height) {
  const int longer = std::max(width, height);
  // Rounds up: a longer side of 1920 gives 4 and a tile of 480, while 1921 gives 5 and a tile of
  // 384.
  return std::max(2, (longer + kSheetTileSize - 1) / kSheetTileSize);
}

RenderedImage make_contact_sheet(std::span<const SheetTile> tiles, int shrink,
                                 const LabelFont* font) {
  if (tiles.empty()) throw std::invalid_argument("no renders for the sheet");
  if (shrink < 1) throw std::invalid_argument("sheet shrink below 1");
  int cell_w = 1, tile_h = 1;
  std::size_t lines = 0;
  for (const SheetTile& t : tiles) {
    if (t.image.bits != 8)
      throw std::invalid_argument("contact sheet takes 8 bits");
    cell_w = std::max(cell_w, std::max(1, t.image.width / shrink));
    tile_h = std::max(tile_h, std::max(1, t.image.height / shrink));
    if (!font) continue;
    lines = std::max(lines, t.caption.size());
    for (const std::string& line : t.caption)
      cell_w = std::max(cell_w, font->text_width(line));
  }
  // Without a font `lines` stays 0, which keeps the null pointer from being followed here.
  const int caption_h =
      lines ? kSheetGap + static_cast<int>(lines) * font->line_height() : 0;
  const int cell_h = tile_h + caption_h;
  const int count = static_cast<int>(tiles.size());
  const int rows = (count + kSheetColumns - 1) / kSheetColumns;
  const int columns = std::min(count, kSheetColumns);
  RenderedImage sheet;
  sheet.allocate(columns * cell_w + (columns + 1) * kSheetGap,
                 rows * cell_h + (rows + 1) * kSheetGap, 8);
  for (std::size_t i = 0; i < sheet.data.size(); i += 4) {
    sheet.data[i] = 255;
    sheet.data[i + 1] = sheet.data[i + 2] = sheet.data[i + 3] = kGround;
  }
  for (int n = 0; n < count; ++n) {
    const SheetTile& t = tiles[static_cast<std::size_t>(n)];
    const int ox = kSheetGap + (n % kSheetColumns) * (cell_w + kSheetGap);
    const int oy = kSheetGap + (n / kSheetColumns) * (cell_h + kSheetGap);
    place(sheet, t.image, shrink, ox, oy);
    if (!font) continue;
    // Counted from the tallest tile, not from this one, so that captions in a row line up.
    int y = oy + tile_h + kSheetGap;
    for (const std::string& line : t.caption) {
      font->draw(sheet, ox, y, line, kText);
      y += font->line_height();
    }
  }
  return sheet;
}

}  // namespace lumenrake::cli

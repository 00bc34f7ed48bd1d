/*
 * Shrinks one or more 8-bit renders to half size and places them on one sheet, left to right and
 * then down. The first render sets the cell size for the whole grid. The ground is painted before
 * the tiles, so gaps and unused cells keep its colour.
 */
#include "core/contact_sheet.h"

#include <algorithm>
#include <stdexcept>

namespace lumenrake::cli {

namespace {
constexpr std::uint8_t kGround = 40;
}

RenderedImage make_contact_sheet(std::span<const RenderedImage> renders) {
  if (renders.empty()) throw std::invalid_argument("no renders for the sheet");
  const int tw = std::max(1, renders[0].width / 2);
  const int th = std::max(1, renders[0].height / 2);
  const int count = static_cast<int>(renders.size());
  // Rounds up: five renders give (5 + 3) / 4 = 2 rows, three give one row.
  const int rows = (count + kSheetColumns - 1) / kSheetColumns;
  const int columns = std::min(count, kSheetColumns);
  RenderedImage sheet;
  sheet.allocate(columns * tw + (columns + 1) * kSheetGap,
                 rows * th + (rows + 1) * kSheetGap, 8);
  for (std::size_t i = 0; i < sheet.data.size(); i += 4) {
    sheet.data[i] = 255;
    sheet.data[i + 1] = sheet.data[i + 2] = sheet.data[i + 3] = kGround;
  }
  for (int n = 0; n < count; ++n) {
    const RenderedImage& r = renders[n];
    if (r.bits != 8) throw std::invalid_argument("contact sheet takes 8 bits");
    const int ox = kSheetGap + (n % kSheetColumns) * (tw + kSheetGap);
    const int oy = kSheetGap + (n / kSheetColumns) * (th + kSheetGap);
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        std::uint8_t* dst =
            sheet.data.data() +
            sheet.row_bytes() * static_cast<std::size_t>(oy + y) +
            static_cast<std::size_t>(ox + x) * 4;
        for (int c = 0; c < 4; ++c) {
          int sum = 0, samples = 0;
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              const int sx = 2 * x + dx, sy = 2 * y + dy;
              // A render one pixel wide or high has no second sample there, so the average takes
              // only those inside it.
              if (sx >= r.width || sy >= r.height) continue;
              sum += static_cast<int>(r.component(sx, sy, c));
              ++samples;
            }
          }
          // Adding half the count rounds to nearest: a sum of 10 over 4 samples gives 12 / 4 = 3.
          dst[c] = static_cast<std::uint8_t>(
              samples ? (sum + samples / 2) / samples : 0);
        }
      }
    }
  }
  return sheet;
}

}  // namespace lumenrake::cli

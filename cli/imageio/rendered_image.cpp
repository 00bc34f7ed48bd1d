/*
 * Tests a span of rows for equal red, green and blue by choosing the component type from the bit
 * depth once, then scanning until the first mismatch.
 */
#include "imageio/rendered_image.h"

namespace lumenrake::cli {

namespace {

template <typename T>
bool grey_rows_as(const RenderedImage& im, int first, int end) {
  for (int y = first; y < end; ++y) {
    const std::uint8_t* row = im.row(y);
    for (int x = 0; x < im.width; ++x, row += 4 * sizeof(T)) {
      T argb[4];
      std::memcpy(argb, row, sizeof argb);
      // A NaN differs even from itself, so a float pixel with one here does not count as grey.
      if (!(argb[1] == argb[2] && argb[1] == argb[3])) return false;
    }
  }
  return true;
}

}  // namespace

bool grey_rows(const RenderedImage& image, int first, int end) {
  switch (image.bits) {
    case 8:
      return grey_rows_as<std::uint8_t>(image, first, end);
    case 16:
      return grey_rows_as<std::uint16_t>(image, first, end);
    default:
      return grey_rows_as<float>(image, first, end);
  }
}

}  // namespace lumenrake::cli

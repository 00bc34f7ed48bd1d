/*
 * Builds a frame by flooding it with one fill pixel, then copying the overlapping part of each
 * image row over it. Inclusive window corners become half-open ranges counted from the display
 * window's top-left corner.
 */
#include "imageio/display_window.h"

#include <algorithm>
#include <cstring>

namespace lumenrake::cli {

FrameSize display_size(const ExrFacts& facts) {
  const PixelWindow& d = facts.display_window;
  FrameSize size;
  // Columns 0 to 1919 give 1919 - 0 + 1 = 1920. An inverted window, 0 to -1, gives 0, raised to 1.
  size.width = std::max<std::int64_t>(
      1, std::int64_t(d.max_x) - std::int64_t(d.min_x) + 1);
  size.height = std::max<std::int64_t>(
      1, std::int64_t(d.max_y) - std::int64_t(d.min_y) + 1);
  return size;
}

RenderedImage in_display_window(const RenderedImage& image,
                                const RenderedImage& fill,
                                const ExrFacts& facts) {
  const FrameSize size = display_size(facts);
  RenderedImage out;
  out.allocate(static_cast<int>(size.width), static_cast<int>(size.height),
               image.bits);
  out.grey = image.grey && fill.grey;
  // One pixel size steps through frame, fill and image alike, so fill must have the image's depth.
  const std::size_t pixel = 4 * out.component_size();
  const std::uint8_t* fill_pixel = fill.row(0);
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.data.data() + out.row_bytes() * std::size_t(y);
    for (int x = 0; x < out.width; ++x)
      std::memcpy(row + pixel * std::size_t(x), fill_pixel, pixel);
  }
  // The data window's place in the frame, in 64 bits: both windows may lie
  // anywhere an int can say.
  const std::int64_t left = std::int64_t(facts.data_window.min_x) -
                            std::int64_t(facts.display_window.min_x);
  const std::int64_t top = std::int64_t(facts.data_window.min_y) -
                           std::int64_t(facts.display_window.min_y);
  // In a 1920-wide frame, left = -10 and a 100-wide image give x0 = 0 and x1 = 90; copying starts
  // at image column 10.
  const std::int64_t x0 = std::max<std::int64_t>(0, left);
  const std::int64_t x1 = std::min<std::int64_t>(out.width, left + image.width);
  const std::int64_t y0 = std::max<std::int64_t>(0, top);
  const std::int64_t y1 =
      std::min<std::int64_t>(out.height, top + image.height);
  // Without overlap x1 - x0 could be negative and wrap to a huge size_t in the memcpy below.
  if (x0 >= x1 || y0 >= y1) return out;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* to = out.data.data() + out.row_bytes() * std::size_t(y) +
                       pixel * std::size_t(x0);
    const std::uint8_t* from =
        image.row(static_cast<int>(y - top)) + pixel * std::size_t(x0 - left);
    std::memcpy(to, from, pixel * std::size_t(x1 - x0));
  }
  return out;
}

}  // namespace lumenrake::cli

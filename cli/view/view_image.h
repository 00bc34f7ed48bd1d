#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/rendered_image.h"

namespace lumenrake::cli {

// A render as the viewer's page draws it, rows top to bottom: one byte per
// pixel when red, green and blue agree everywhere (depth, coverage, IDs
// without colours), a quarter of the bytes to send; else 8-bit red, green,
// blue and alpha (opaque), the layout of the browser's image data.
struct DisplayImage {
  int width = 0;
  int height = 0;
  int channels = 4;  // 1: grey, 4: red, green, blue, alpha
  std::vector<std::uint8_t> pixels;

  // Component c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y).
  std::uint8_t at(int x, int y, int c) const {
    const std::size_t i = static_cast<std::size_t>(y) * width + x;
    if (channels == 4) return pixels[i * 4 + c];
    return c == 3 ? 255 : pixels[i];
  }
};

// The effect's render at any depth onto the display's 8 bits: 8-bit
// components as they are (so the page shows the bytes `render` writes to
// an 8-bit PNG), 16-bit ones (full 32768) and floats (full 1.0, clamped)
// scaled and rounded.
DisplayImage display_image(const RenderedImage& image);

}  // namespace lumenrake::cli

#pragma once

#include <cstdint>
#include <vector>

#include "core/rendered_image.h"

namespace lumenrake::cli {

// A render as the viewer's page draws it: 8-bit red, green, blue, alpha
// (opaque), rows top to bottom, the layout of the browser's image data.
struct DisplayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The effect's render at any depth onto the display's 8 bits: 8-bit
// components as they are (so the page shows the bytes `render` writes to
// an 8-bit PNG), 16-bit ones (full 32768) and floats (full 1.0, clamped)
// scaled and rounded.
DisplayImage display_image(const RenderedImage& image);

}  // namespace lumenrake::cli

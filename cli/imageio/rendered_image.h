#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumenrake::cli {

// What the effect rendered: pixels of alpha, red, green, blue, rows top to
// bottom. Components are 8-bit (full 255), 16-bit (full 32768) or 32-bit
// float (full 1.0). The pixels are the image's own (`data`, rows packed), or
// borrowed from memory that someone else keeps alive, such as the host's
// output world (`borrowed`, rows `borrowed_stride` bytes apart).
struct RenderedImage {
  int width = 0;
  int height = 0;
  int bits = 8;
  std::vector<std::uint8_t> data;
  const std::uint8_t* borrowed = nullptr;
  std::ptrdiff_t borrowed_stride = 0;
  // Red, green and blue are known to agree in every pixel (the channel
  // always renders grey), so writers need not look.
  bool grey = false;

  std::size_t component_size() const {
    return static_cast<std::size_t>(bits) / 8;
  }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width) * 4 * component_size();
  }
  std::ptrdiff_t stride() const {
    return borrowed ? borrowed_stride
                    : static_cast<std::ptrdiff_t>(row_bytes());
  }
  const std::uint8_t* row(int y) const {
    return (borrowed ? borrowed : data.data()) + stride() * y;
  }
  void allocate(int w, int h, int b) {
    width = w;
    height = h;
    bits = b;
    borrowed = nullptr;
    data.assign(row_bytes() * static_cast<std::size_t>(h), 0);
  }
  // A copy that owns its pixels.
  RenderedImage owned() const {
    if (!borrowed) return *this;
    RenderedImage out;
    out.width = width;
    out.height = height;
    out.bits = bits;
    out.grey = grey;
    out.data.resize(row_bytes() * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(out.data.data() + row_bytes() * static_cast<std::size_t>(y),
                  row(y), row_bytes());
    }
    return out;
  }
  // Component c (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y) as a
  // float on the depth's own scale.
  float component(int x, int y, int c) const {
    const std::uint8_t* p =
        row(y) + (static_cast<std::size_t>(x) * 4 + c) * component_size();
    switch (bits) {
      case 8:
        return *p;
      case 16: {
        std::uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
      }
      default: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
      }
    }
  }
};

// Whether red, green and blue agree in every pixel of rows [first, end),
// looked at whatever `grey` says.
bool grey_rows(const RenderedImage& image, int first, int end);

}  // namespace lumenrake::cli

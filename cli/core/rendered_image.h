#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumenrake::cli {

// What the effect rendered, copied out of the host's pixel world: pixels of
// alpha, red, green, blue, rows packed top to bottom. Components are 8-bit
// (full 255), 16-bit (full 32768) or 32-bit float (full 1.0).
struct RenderedImage {
  int width = 0;
  int height = 0;
  int bits = 8;
  std::vector<std::uint8_t> data;

  std::size_t component_size() const {
    return static_cast<std::size_t>(bits) / 8;
  }
  std::size_t row_bytes() const {
    return static_cast<std::size_t>(width) * 4 * component_size();
  }
  void allocate(int w, int h, int b) {
    width = w;
    height = h;
    bits = b;
    data.assign(row_bytes() * static_cast<std::size_t>(h), 0);
  }
  // Component c (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y) as a
  // float on the depth's own scale.
  float component(int x, int y, int c) const {
    const std::uint8_t* p =
        data.data() + row_bytes() * static_cast<std::size_t>(y) +
        (static_cast<std::size_t>(x) * 4 + c) * component_size();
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

}  // namespace lumenrake::cli

/*
 * Decodes a PNG through libpng's simplified API into one packed buffer, which tests then index by
 * pixel and channel, with failures reported as gtest expectations.
 */
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lumenrake::cli::testing {

inline constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
inline constexpr int kRgb = PNG_COLOR_TYPE_RGB;

// A PNG file's samples as stored: 8-bit, or 16-bit in host order.
struct PngRead {
  int width = 0, height = 0, bits = 0, color_type = 0;
  std::vector<std::uint8_t> bytes;

  // Sample c of pixel (x, y).
  int sample(int x, int y, int c = 0) const {
    const int channels = color_type == kRgb ? 3 : 1;
    // Counts samples, not bytes: in a 16-bit RGB image 4 wide, pixel (1, 2) channel 1 gives (2 * 4
    // + 1) * 3 + 1 = 28, read from byte 56.
    const std::size_t i =
        (static_cast<std::size_t>(y) * width + x) * channels + c;
    if (bits == 8) return bytes[i];
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, sizeof v);
    return v;
  }
};

inline PngRead read_png(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngRead out;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
  out.width = int(image.width);
  out.height = int(image.height);
  out.bits = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  out.color_type = (image.format & PNG_FORMAT_FLAG_COLOR) ? kRgb : kGrey;
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 makes libpng pack the rows without padding, which the index in sample() relies
  // on.
  EXPECT_TRUE(
      png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr));
  return out;
}

}  // namespace lumenrake::cli::testing

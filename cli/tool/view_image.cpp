#include "tool/view_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace lumenrake::cli {

namespace {

// Rows per band converted on one thread; a 4K frame is cut into 30 bands.
constexpr int kBandRows = 72;
constexpr int kMaxThreads = 8;

std::uint8_t from16(std::uint16_t v) {
  return v >= 32768 ? 255
                    : static_cast<std::uint8_t>((v * 255u + 16384u) / 32768u);
}

std::uint8_t from_float(float v) {
  if (!(v > 0.0f)) return 0;  // also not a number
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

void convert_row(const RenderedImage& im, int y, std::uint8_t* out) {
  const std::uint8_t* src = im.row(y);
  for (int x = 0; x < im.width; ++x, out += 4) {
    switch (im.bits) {
      case 8:
        out[0] = src[1];
        out[1] = src[2];
        out[2] = src[3];
        src += 4;
        break;
      case 16: {
        std::uint16_t argb[4];
        std::memcpy(argb, src, sizeof argb);
        out[0] = from16(argb[1]);
        out[1] = from16(argb[2]);
        out[2] = from16(argb[3]);
        src += sizeof argb;
        break;
      }
      default: {
        float argb[4];
        std::memcpy(argb, src, sizeof argb);
        out[0] = from_float(argb[1]);
        out[1] = from_float(argb[2]);
        out[2] = from_float(argb[3]);
        src += sizeof argb;
        break;
      }
    }
    out[3] = 255;
  }
}

}  // namespace

DisplayImage display_image(const RenderedImage& image) {
  DisplayImage out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  out.rgba.resize(row * static_cast<std::size_t>(image.height));
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                 std::min(kMaxThreads, std::max(bands, 1)));
  auto work = [&](int first) {
    for (int band = first; band < bands; band += threads) {
      const int end = std::min(image.height, (band + 1) * kBandRows);
      for (int y = band * kBandRows; y < end; ++y) {
        convert_row(image, y, out.rgba.data() + row * y);
      }
    }
  };
  std::vector<std::jthread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  return out;
}

}  // namespace lumenrake::cli

/*
 * Turns a render of 8-bit, 16-bit or float components into display bytes, in bands of rows shared
 * among threads. A first pass converts each row to red, green, blue and alpha and notes for each
 * band whether it was grey. Only when no band held colour does a second pass keep one byte per
 * pixel. Bands write to separate ranges, so there is no lock, and the second pass relies on the
 * first having joined its threads.
 */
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

// Adding half the divisor rounds to nearest: 16384 gives 4194304 / 32768 = 128. Values above full
// scale become 255 before the cast could wrap them.
std::uint8_t from16(std::uint16_t v) {
  return v >= 32768 ? 255
                    : static_cast<std::uint8_t>((v * 255u + 16384u) / 32768u);
}

// Both range tests come before the rounding so the cast only sees 0 to 255; infinity gives 255,
// and 0.5 gives 127.5, rounded up to 128.
std::uint8_t from_float(float v) {
  if (!(v > 0.0f)) return 0;  // also not a number
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// Source pixels are alpha, red, green, blue, so component 0 is skipped; the copy through memcpy
// needs no alignment of the row.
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

// Runs `work(band)` for every band of `bands` on up to kMaxThreads threads.
template <typename Work>
void for_bands(int bands, const Work& work) {
  // hardware_concurrency() may give 0, hence the lower bound of 1; max(bands, 1) keeps the upper
  // bound from falling below it, which std::clamp requires.
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                 std::min(kMaxThreads, std::max(bands, 1)));
  // Each thread strides through the bands: of 30 bands on 8 threads, the first takes 0, 8, 16 and
  // 24.
  auto run = [&](int first) {
    for (int band = first; band < bands; band += threads) work(band);
  };
  // The jthreads join when the pool is destroyed, so the references to `work` and `bands` outlive
  // their use.
  std::vector<std::jthread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(run, t);
  run(0);
}

}  // namespace

DisplayImage display_image(const RenderedImage& image) {
  DisplayImage out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t width = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> rgba(width * 4 *
                                 static_cast<std::size_t>(image.height));
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  // char rather than bool: vector<bool> packs its elements into shared words, and neighbouring
  // bands written at once would race.
  std::vector<char> band_grey(static_cast<std::size_t>(std::max(bands, 0)), 1);
  for_bands(bands, [&](int band) {
    const int end = std::min(image.height, (band + 1) * kBandRows);
    bool grey = true;
    for (int y = band * kBandRows; y < end; ++y) {
      std::uint8_t* row = rgba.data() + width * 4 * static_cast<std::size_t>(y);
      convert_row(image, y, row);
      // The first coloured pixel ends the comparing for the band, but its remaining rows are still
      // converted.
      for (std::size_t x = 0; x < width && grey; ++x) {
        grey = row[4 * x] == row[4 * x + 1] && row[4 * x] == row[4 * x + 2];
      }
    }
    band_grey[static_cast<std::size_t>(band)] = grey;
  });
  if (std::find(band_grey.begin(), band_grey.end(), 0) != band_grey.end()) {
    out.pixels = std::move(rgba);
    return out;
  }
  out.channels = 1;
  out.pixels.resize(width * static_cast<std::size_t>(image.height));
  for_bands(bands, [&](int band) {
    const std::size_t first =
        width * static_cast<std::size_t>(band) * kBandRows;
    const std::size_t end =
        std::min(out.pixels.size(),
                 width * static_cast<std::size_t>(band + 1) * kBandRows);
    // Red stands for all three components here, since they were found equal.
    for (std::size_t i = first; i < end; ++i) out.pixels[i] = rgba[4 * i];
  });
  return out;
}

}  // namespace lumenrake::cli

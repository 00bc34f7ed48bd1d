/*
 * Renders become display bytes in two parallel passes over bands of rows, with the layout settled
 * before any conversion. The first pass tests the source rows for grey, and its result fixes the
 * channel count and so the buffer's size. The second converts each row straight into its final
 * place, with no intermediate copy. Bands touch separate rows, so they need no lock, but the
 * buffer must be sized before the second pass starts.
 */
#include "view/view_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "diagnostics/core_count.h"

namespace lumenrake::cli {

namespace {

// Rows per band converted on one thread; a 4K frame is cut into 30 bands.
constexpr int kBandRows = 72;
constexpr int kMaxThreads = 8;

// Full scale is 32768, not 65535; with the rounding term, 16384 gives 128.
std::uint8_t from16(std::uint16_t v) {
  return v >= 32768 ? 255
                    : static_cast<std::uint8_t>((v * 255u + 16384u) / 32768u);
}

// The early returns keep lround's result within a byte, infinity included.
std::uint8_t from_float(float v) {
  if (!(v > 0.0f)) return 0;  // also not a number
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// The overloads let convert_row_as pick the scaling from its component type; bytes pass unchanged.
std::uint8_t to_byte(std::uint8_t v) {
  return v;
}
std::uint8_t to_byte(std::uint16_t v) {
  return from16(v);
}
std::uint8_t to_byte(float v) {
  return from_float(v);
}

// Row y as grey bytes (red alone) or red, green, blue and opaque alpha.
template <typename T>
void convert_row_as(const RenderedImage& im, int y, int channels,
                    std::uint8_t* out) {
  // Steps by whole source pixels of four components, alpha first, so 4, 8 or 16 bytes according to
  // T.
  const std::uint8_t* row = im.row(y);
  for (int x = 0; x < im.width; ++x, row += 4 * sizeof(T)) {
    T argb[4];
    std::memcpy(argb, row, sizeof argb);
    if (channels == 1) {
      *out++ = to_byte(argb[1]);
      continue;
    }
    out[0] = to_byte(argb[1]);
    out[1] = to_byte(argb[2]);
    out[2] = to_byte(argb[3]);
    out[3] = 255;
    out += 4;
  }
}

// The depth is chosen once per row, outside the pixel loop; anything but 8 or 16 is read as float.
void convert_row(const RenderedImage& im, int y, int channels,
                 std::uint8_t* out) {
  switch (im.bits) {
    case 8:
      return convert_row_as<std::uint8_t>(im, y, channels, out);
    case 16:
      return convert_row_as<std::uint16_t>(im, y, channels, out);
    default:
      return convert_row_as<float>(im, y, channels, out);
  }
}

// Runs `work(band)` for every band of `bands` on up to kMaxThreads threads.
template <typename Work>
void for_bands(int bands, const Work& work) {
  // At least one thread even for zero bands, whose loop then does nothing.
  const int threads =
      std::clamp(core_count(), 1, std::min(kMaxThreads, std::max(bands, 1)));
  auto run = [&](int first) {
    for (int band = first; band < bands; band += threads) work(band);
  };
  // Destroying the pool joins the threads, so every band is done when this returns. The calling
  // thread does share 0 itself.
  std::vector<std::jthread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(run, t);
  run(0);
}

}  // namespace

DisplayImage display_image(const RenderedImage& image) {
  DisplayImage out;
  out.width = image.width;
  out.height = image.height;
  // Rounds up: 100 rows give 171 / 72 = 2 bands, rows 0 to 71 and 72 to 99; rows_of trims the last
  // one.
  const int bands = (image.height + kBandRows - 1) / kBandRows;
  auto rows_of = [&](int band) {
    return std::pair(band * kBandRows,
                     std::min(image.height, (band + 1) * kBandRows));
  };
  // Grey when the render's own components agree everywhere (then the
  // display's do too).
  std::vector<char> band_grey(static_cast<std::size_t>(std::max(bands, 0)), 0);
  for_bands(bands, [&](int band) {
    const auto [first, end] = rows_of(band);
    band_grey[static_cast<std::size_t>(band)] = grey_rows(image, first, end);
  });
  // One band with colour is enough for four channels; an image without rows has no bands and
  // counts as grey.
  const bool grey =
      std::find(band_grey.begin(), band_grey.end(), 0) == band_grey.end();
  out.channels = grey ? 1 : 4;
  // A row 1920 pixels wide takes 1920 bytes as grey and 7680 in colour; computed in size_t so
  // large images don't overflow int.
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) *
                                static_cast<std::size_t>(out.channels);
  out.pixels.resize(row_bytes * static_cast<std::size_t>(image.height));
  for_bands(bands, [&](int band) {
    const auto [first, end] = rows_of(band);
    for (int y = first; y < end; ++y) {
      convert_row(image, y, out.channels,
                  out.pixels.data() + row_bytes * static_cast<std::size_t>(y));
    }
  });
  return out;
}

}  // namespace lumenrake::cli

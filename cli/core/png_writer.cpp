#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/atomic_output.h"
#include "core/errors.h"
#include "core/image_writers.h"

namespace lumenrake::cli {

namespace {

// zlib's fastest level with run-length matching and the "up" filter: the
// rendered channels are flat regions and smooth ramps, which "up" turns into
// runs of zero bytes that Z_RLE finds without a full match search. On a
// 3840 x 2160 depth render this writes in about a fifth of the time of
// libpng's defaults (level 6, adaptive filters) at a similar size.
constexpr int kCompressionLevel = 1;
constexpr int kCompressionStrategy = Z_RLE;
constexpr int kFilters = PNG_FILTER_UP;
// libpng refuses wider or taller images (its default user limits).
constexpr int kPngMaxSide = 1000000;

struct PngJob {
  std::FILE* file;
  const RenderedImage* image;
  bool grey;
  int channels;       // 1 or 3
  std::uint8_t* row;  // one output row
  char error[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Writes through stdio, keeping the system's reason when a write fails (a
// full disk), which libpng's own writer reports only as "Write Error".
void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, job->file) != length) {
    std::snprintf(job->error, sizeof job->error, "%s", std::strerror(errno));
    png_longjmp(png, 1);
  }
}

void on_flush(png_structp png) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  std::fflush(job->file);
}

// Converts row y into the PNG's sample layout (big-endian for 16 bits).
void fill_row(const PngJob& job, int y) noexcept {
  const RenderedImage& im = *job.image;
  const std::uint8_t* src = im.row(y);
  std::uint8_t* dst = job.row;
  constexpr int first = 1;  // red: a grey row takes red alone
  const int count = job.channels;
  if (im.bits == 8) {
    for (int x = 0; x < im.width; ++x, src += 4) {
      for (int c = 0; c < count; ++c) *dst++ = src[first + c];
    }
    return;
  }
  for (int x = 0; x < im.width; ++x, src += 8) {
    for (int c = 0; c < count; ++c) {
      std::uint16_t v;
      std::memcpy(&v, src + 2 * (first + c), sizeof v);
      // 0..32768 onto 0..65535, rounded; larger values saturate.
      const std::uint32_t scaled =
          v >= 32768 ? 65535u : (std::uint32_t(v) * 65535u + 16384u) / 32768u;
      *dst++ = static_cast<std::uint8_t>(scaled >> 8);
      *dst++ = static_cast<std::uint8_t>(scaled);
    }
  }
}

// libpng reports errors by longjmp, so this frame holds nothing that needs
// a destructor.
bool encode(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job,
                                            on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const RenderedImage& im = *job.image;
  png_set_write_fn(png, &job, on_write, on_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(im.width),
               static_cast<png_uint_32>(im.height), im.bits,
               job.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kCompressionLevel);
  png_set_compression_strategy(png, kCompressionStrategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
  png_write_info(png, info);
  for (int y = 0; y < im.height; ++y) {
    fill_row(job, y);
    png_write_row(png, job.row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

template <typename T>
bool is_grey_as(const RenderedImage& im) {
  for (int y = 0; y < im.height; ++y) {
    const std::uint8_t* p = im.row(y);
    for (int x = 0; x < im.width; ++x, p += 4 * sizeof(T)) {
      T argb[4];
      std::memcpy(argb, p, sizeof argb);
      if (argb[1] != argb[2] || argb[1] != argb[3]) return false;
    }
  }
  return true;
}

bool is_grey(const RenderedImage& im) {
  return im.bits == 8 ? is_grey_as<std::uint8_t>(im)
                      : is_grey_as<std::uint16_t>(im);
}

}  // namespace

void check_format_limits(const std::string& path, int width, int height) {
  if (format_for_path(path) != ImageFormat::kPng) return;
  if (width > kPngMaxSide || height > kPngMaxSide) {
    throw InputError(path + ": a PNG holds at most " +
                     std::to_string(kPngMaxSide) +
                     " pixels across and down, "
                     "not " +
                     std::to_string(width) + " x " + std::to_string(height) +
                     " (write an .exr, or use --downsample)");
  }
}

void write_png(const std::string& path, const RenderedImage& image) {
  check_format_limits(path, image.width, image.height);
  if (image.bits != 8 && image.bits != 16) {
    throw InputError(path + ": PNG holds 8 or 16 bits, not " +
                     std::to_string(image.bits));
  }
  AtomicOutput output(path);
  std::FILE* file = std::fopen(output.temp_path().c_str(), "wb");
  if (!file) {
    throw InputError(path + ": cannot write (" + std::strerror(errno) + ")");
  }
  PngJob job{};
  job.file = file;
  job.image = &image;
  job.grey = is_grey(image);
  job.channels = job.grey ? 1 : 3;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) *
                                job.channels * (image.bits / 8));
  job.row = row.data();
  const bool encoded = encode(job);
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed) {
    throw InputError(path + ": cannot write (" +
                     (job.error[0] ? job.error : std::strerror(errno)) + ")");
  }
  output.commit();
}

}  // namespace lumenrake::cli

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <thread>
#include <vector>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "imageio/atomic_output.h"
#include "imageio/image_writers.h"
#include "imageio/shared_work.h"

namespace lumenrake::cli {

namespace {

// zlib's fastest level with run-length matching and the "up" filter: the
// rendered channels are flat regions and smooth ramps, which "up" turns into
// runs of zero bytes that Z_RLE finds without a full match search. On a
// 3840 x 2160 depth render this writes in about a fifth of the time of
// libpng's defaults (level 6, adaptive filters) at a similar size.
constexpr int kCompressionLevel = 1;
constexpr int kCompressionStrategy = Z_RLE;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
constexpr std::uint8_t kFilterUp = 2;
// The rows are deflated in bands on the threads the encode is given. A band
// starts with an empty window, so it should be long enough for that to cost
// nothing; the count is fixed by the image alone, so that a file's bytes are
// the same on every machine (frames rendered on farm nodes with other core
// counts agree byte for byte), and high enough to keep many cores busy.
constexpr int kMinBandRows = 64;
constexpr int kMostBands = 64;
// Readers refuse wider or taller images (libpng's default user limits).
constexpr int kPngMaxSide = 1000000;

// Threads for an encode that names none: one per core.
int threads_or_cores(int threads) {
  if (threads > 0) return threads;
  return core_count();
}

struct Layout {
  bool grey;
  int channels;              // 1 or 3
  std::size_t sample_bytes;  // 1 or 2
  std::size_t row_bytes;     // without the filter byte
};

// Converts row y into the PNG's sample layout (big-endian for 16 bits).
void fill_row(const RenderedImage& im, const Layout& layout, int y,
              std::uint8_t* dst) noexcept {
  const std::uint8_t* src = im.row(y);
  constexpr int first = 1;  // red: a grey row takes red alone
  const int count = layout.channels;
  if (im.bits == 8) {
    if (count == 1) {
      for (int x = 0; x < im.width; ++x) dst[x] = src[4 * x + first];
      return;
    }
    for (int x = 0; x < im.width; ++x, src += 4) {
      dst[0] = src[1];
      dst[1] = src[2];
      dst[2] = src[3];
      dst += 3;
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

// One band of rows, filtered and deflated as a raw stream that ends on a
// byte boundary (a full flush), or with the final block for the last band.
struct Band {
  int first = 0;
  int end = 0;
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;  // of the band's filtered bytes
  uLong length = 0;
  uLong crc = 0;  // of `deflated`, for its chunk's CRC
  bool ok = false;
};

void deflate_rows(const RenderedImage& im, const Layout& layout, Band& band,
                  bool last) {
  const std::size_t n = layout.row_bytes;
  // The filtered row (its filter byte first), this row and the one above.
  std::vector<std::uint8_t> filtered(n + 1), row(n), above(n, 0);
  if (band.first > 0) fill_row(im, layout, band.first - 1, above.data());
  z_stream z{};
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -kWindowBits, kMemLevel,
                   kCompressionStrategy) != Z_OK) {
    return;
  }
  const uLong input = static_cast<uLong>((n + 1) * (band.end - band.first));
  band.deflated.resize(deflateBound(&z, input) + 64);
  z.next_out = band.deflated.data();
  z.avail_out = static_cast<uInt>(band.deflated.size());
  bool ok = true;
  filtered[0] = kFilterUp;
  for (int y = band.first; y < band.end && ok; ++y) {
    fill_row(im, layout, y, row.data());
    for (std::size_t i = 0; i < n; ++i) {
      filtered[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
    std::swap(row, above);
    band.adler = adler32(band.adler, filtered.data(), uInt(n + 1));
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(n + 1);
    const bool end = y + 1 == band.end;
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
    const int code = deflate(&z, flush);
    // The bound holds the whole band, so every row is taken at once.
    ok = z.avail_in == 0 && z.avail_out > 0 &&
         (code == Z_OK || code == Z_STREAM_END) &&
         (!end || !last || code == Z_STREAM_END);
  }
  band.length = input;
  band.deflated.resize(band.deflated.size() - z.avail_out);
  deflateEnd(&z);
  band.crc = crc32_z(0, band.deflated.data(), band.deflated.size());
  band.ok = ok;
}

void deflate_band(const RenderedImage& im, const Layout& layout, Band& band,
                  bool last) noexcept {
  try {
    deflate_rows(im, layout, band, last);
  } catch (const std::exception&) {
    band.ok = false;  // out of memory
  }
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Part of a chunk's data, with its CRC-32 when that is known already.
struct Piece {
  std::span<const std::uint8_t> bytes;
  const uLong* crc = nullptr;
};

// A PNG chunk of `type` whose data is the pieces one after another. The
// chunk's CRC joins those of the pieces (crc32_combine), so a piece whose
// CRC was taken elsewhere is not read again.
bool write_chunk(std::FILE* file, const char type[4],
                 std::initializer_list<Piece> pieces) {
  std::size_t length = 0;
  for (const auto& p : pieces) length += p.bytes.size();
  if (length > 0x7FFFFFFFu) return false;
  std::uint8_t head[8];
  put_u32(head, static_cast<std::uint32_t>(length));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  bool ok = std::fwrite(head, 1, 8, file) == 8;
  for (const auto& p : pieces) {
    const auto bytes = p.bytes;
    if (bytes.empty()) continue;
    crc = p.crc ? crc32_combine(crc, *p.crc, static_cast<z_off_t>(bytes.size()))
                : crc32_z(crc, bytes.data(), bytes.size());
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::uint8_t tail[4];
  put_u32(tail, static_cast<std::uint32_t>(crc));
  return ok && std::fwrite(tail, 1, 4, file) == 4;
}

// The image as one zlib stream over bands deflated in parallel: a zlib
// header, the bands' raw streams back to back (each but the last ends with
// a full flush, so the next starts on a byte boundary with nothing to refer
// back to), and the Adler-32 of the whole, combined from the bands'. Each
// band goes into its own IDAT chunk, whose CRC its thread took with the
// deflating.
// Gives the reason of a failure, or null.
const char* encode(std::FILE* file, const RenderedImage& im,
                   const Layout& layout, int most_threads) {
  // The bands are the same whatever the threads and the machine, so that
  // the file's bytes depend on the image alone.
  const int count = std::clamp(im.height / kMinBandRows, 1, kMostBands);
  std::vector<Band> bands(static_cast<std::size_t>(count));
  for (int b = 0; b < count; ++b) {
    bands[b].first = static_cast<int>(std::int64_t(im.height) * b / count);
    bands[b].end = static_cast<int>(std::int64_t(im.height) * (b + 1) / count);
  }
  std::atomic<int> next{0};
  auto work = [&] {
    for (int b = next++; b < count; b = next++) {
      deflate_band(im, layout, bands[b], b + 1 == count);
    }
  };
  share_work(std::min(count, threads_or_cores(most_threads)), work);
  uLong adler = 1;
  for (const Band& band : bands) {
    if (!band.ok) return "compression failed";
    adler =
        adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }

  static constexpr std::uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                                 '\r', '\n', 0x1A, '\n'};
  std::uint8_t ihdr[13];
  put_u32(ihdr, static_cast<std::uint32_t>(im.width));
  put_u32(ihdr + 4, static_cast<std::uint32_t>(im.height));
  ihdr[8] = static_cast<std::uint8_t>(im.bits);
  ihdr[9] = layout.grey ? 0 : 2;  // colour type: grey or RGB
  ihdr[10] = 0;                   // deflate
  ihdr[11] = 0;                   // adaptive filtering (one type per row)
  ihdr[12] = 0;                   // no interlace
  // Deflate with a 32 KiB window, the fastest level, no dictionary.
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
  std::uint8_t trailer[4];
  put_u32(trailer, static_cast<std::uint32_t>(adler));

  bool ok = std::fwrite(kSignature, 1, 8, file) == 8 &&
            write_chunk(file, "IHDR", {{ihdr}});
  for (std::size_t b = 0; b < bands.size() && ok; ++b) {
    const bool first = b == 0;
    const bool last = b + 1 == bands.size();
    ok = write_chunk(file, "IDAT",
                     {{first ? std::span<const std::uint8_t>(kZlibHeader)
                             : std::span<const std::uint8_t>()},
                      {bands[b].deflated, &bands[b].crc},
                      {last ? std::span<const std::uint8_t>(trailer)
                            : std::span<const std::uint8_t>()}});
  }
  ok = ok && write_chunk(file, "IEND", {});
  return ok ? nullptr : std::strerror(errno);
}

bool is_grey(const RenderedImage& im) {
  if (im.grey) return true;
  return grey_rows(im, 0, im.height);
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

void write_png(const std::string& path, const RenderedImage& image,
               int threads) {
  check_format_limits(path, image.width, image.height);
  if (image.bits != 8 && image.bits != 16) {
    throw InputError(path + ": PNG holds 8 or 16 bits, not " +
                     std::to_string(image.bits));
  }
  if (image.width <= 0 || image.height <= 0) {
    throw InputError(path + ": PNG needs at least one pixel");
  }
  Layout layout{};
  layout.grey = is_grey(image);
  layout.channels = layout.grey ? 1 : 3;
  layout.sample_bytes = static_cast<std::size_t>(image.bits) / 8;
  layout.row_bytes = static_cast<std::size_t>(image.width) * layout.channels *
                     layout.sample_bytes;
  AtomicOutput output(path);
  // A stream of its own over the temporary file, which AtomicOutput keeps
  // open until commit.
  const int fd = ::dup(output.fd());
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) ::close(fd);
    throw InputError(path + ": cannot write (" + std::strerror(errno) + ")");
  }
  const char* failure = nullptr;
  try {
    failure = encode(file, image, layout, threads);
  } catch (const std::exception&) {
    failure = "out of memory";
  }
  const bool closed = std::fclose(file) == 0;
  if (!failure && !closed) failure = std::strerror(errno);
  if (failure) {
    throw InputError(path + ": cannot write (" + failure + ")");
  }
  output.commit();
}

}  // namespace lumenrake::cli

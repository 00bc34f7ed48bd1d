// The floors of the whole job: what decoding, PNG encoding and EXR writing
// cost with the libraries and settings the tool uses, and nothing else. Each
// phase is repeated and timed inside the program (the file's pixels already
// in memory), so the figures leave out start-up and are the least a
// whole-process run of the tool could take for that phase.
//
//   whole_job_floors depth FILE W H        a ZIP float Z pass: a gradient
//                                          with noise, as a renderer writes
//   whole_job_floors colour FILE W H       a ZIP float R G B pass of every
//                                          kind of value: a ramp, random
//                                          magnitudes over the whole float
//                                          range, not-a-number, infinities,
//                                          negatives and denormals
//   whole_job_floors extract IN OUT CH...  the named channels alone, ZIP
//   whole_job_floors recompress IN OUT C   every channel again, in
//                                          compression C (none, rle, zips,
//                                          zip, piz, pxr24, b44, b44a)
//   whole_job_floors decode FILE CH...     decode only, OpenEXR's global
//                                          pool at one thread per core
//   whole_job_floors png FILE.png          encode only at the tool's zlib
//                                          settings: libpng on one thread,
//                                          then the rows in bands deflated
//                                          on one thread per core
//   whole_job_floors exr-write FILE.exr    write only: the file's float
//                                          channels again, at the tool's
//                                          ZIP level, on the global pool
//   whole_job_floors job FILE CH OUT.png BLACK WHITE [cpp|core] [huge]
//                                          the whole job once, untimed, for
//                                          timing as a process: decode CH
//                                          (OpenEXR's core library, a chunk
//                                          range per core, or its C++ API
//                                          on the global pool) into one
//                                          buffer allocated uninitialised,
//                                          so that the decode threads fault
//                                          it in; map BLACK..WHITE to 8-bit
//                                          grey and deflate in bands, one
//                                          per core; write the PNG. "huge"
//                                          marks the buffer MADV_HUGEPAGE
//
// Each timed line: "<phase>: median M ms (min A, max B, N runs)".
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <openexr.h>
#include <png.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 10;
// The tool's settings (cli/imageio/png_writer.cpp, cli/imageio/exr_writer.cpp).
constexpr int kPngLevel = 1;
constexpr int kPngStrategy = Z_RLE;
constexpr int kExrZipLevel = 1;
constexpr int kMinBandRows = 64;

int cores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs `phase` once untimed, then kRuns times, and prints the spread.
void time_phase(const std::string& name, const std::function<void()>& phase) {
  phase();
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    phase();
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(
        std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
              name.c_str(), ms[ms.size() / 2], ms.front(), ms.back(), kRuns);
  std::fflush(stdout);
}

struct Planes {
  Imath::Box2i window;
  std::map<std::string, std::vector<float>> planes;
  int width() const { return window.max.x - window.min.x + 1; }
  int height() const { return window.max.y - window.min.y + 1; }
};

// Decodes `names` (every channel when empty) as float.
Planes read_planes(const std::string& path, std::vector<std::string> names) {
  Imf::InputFile file(path.c_str());
  Planes out;
  out.window = file.header().dataWindow();
  if (names.empty()) {
    for (auto it = file.header().channels().begin();
         it != file.header().channels().end(); ++it) {
      names.push_back(it.name());
    }
  }
  const std::size_t w = static_cast<std::size_t>(out.width());
  Imf::FrameBuffer fb;
  for (const std::string& n : names) {
    std::vector<float>& plane = out.planes[n];
    plane.resize(w * static_cast<std::size_t>(out.height()));
    fb.insert(n, Imf::Slice::Make(Imf::FLOAT, plane.data(), out.window,
                                  sizeof(float), sizeof(float) * w));
  }
  file.setFrameBuffer(fb);
  file.readPixels(out.window.min.y, out.window.max.y);
  return out;
}

void write_planes(const std::string& path, const Planes& planes, int zip_level,
                  Imf::Compression compression = Imf::ZIP_COMPRESSION) {
  Imf::Header header(planes.window, planes.window);
  header.compression() = compression;
  header.zipCompressionLevel() = zip_level;
  Imf::FrameBuffer fb;
  const std::size_t w = static_cast<std::size_t>(planes.width());
  for (const auto& [name, plane] : planes.planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    fb.insert(name, Imf::Slice::Make(Imf::FLOAT, plane.data(), planes.window,
                                     sizeof(float), sizeof(float) * w));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(fb);
  file.writePixels(planes.height());
}

int make_depth(const std::string& path, int w, int h) {
  Planes planes;
  planes.window = Imath::Box2i({0, 0}, {w - 1, h - 1});
  std::vector<float>& z = planes.planes["Z"];
  z.resize(static_cast<std::size_t>(w) * h);
  std::mt19937 random(12);
  std::normal_distribution<float> noise(0.0f, 2.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Near at the bottom, far at the top, a little noise everywhere.
      z[static_cast<std::size_t>(y) * w + x] =
          2.0f + 600.0f * float(h - y) / float(h) +
          40.0f * float(x) / float(w) + noise(random);
    }
  }
  write_planes(path, planes, 6);
  return 0;
}

int make_colour(const std::string& path, int w, int h) {
  Planes planes;
  planes.window = Imath::Box2i({0, 0}, {w - 1, h - 1});
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  std::mt19937 random(24);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_real_distribution<float> power(-150.0f, 129.0f);
  const float specials[] = {0.0f,
                            -0.0f,
                            -1.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(),
                            0.5f,
                            1.0f,
                            255.5f / 256.0f};
  for (const char* name : {"R", "G", "B"}) {
    std::vector<float>& plane = planes.planes[name];
    plane.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
      float v = 0.0f;
      switch (y % 4) {
        case 0:  // a ramp from 0 to 8 across
          v = 8.0f * float(x) / float(w) + float(name[0] - 'B') * 0.01f;
          break;
        case 1:  // magnitudes over the whole range
          v = std::ldexp(1.0f + float(any_bits(random) & 0xFFFF) / 65536.0f,
                         static_cast<int>(power(random)));
          break;
        case 2: {  // any bits at all
          const std::uint32_t bits = any_bits(random);
          std::memcpy(&v, &bits, sizeof v);
          break;
        }
        default:
          v = specials[(x + name[0]) % std::size(specials)];
      }
      plane[i] = v;
    }
  }
  write_planes(path, planes, 6);
  return 0;
}

struct PngImage {
  png_image info{};
  std::vector<std::uint8_t> pixels;
  std::size_t row_bytes = 0;
  int channels = 1;
  int bits = 8;
};

PngImage read_png(const std::string& path) {
  PngImage im;
  im.info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&im.info, path.c_str())) {
    throw std::runtime_error(path + ": " + im.info.message);
  }
  im.channels = (im.info.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
  im.bits = (im.info.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  im.info.format &= ~PNG_FORMAT_FLAG_ALPHA;
  im.pixels.resize(PNG_IMAGE_SIZE(im.info));
  im.row_bytes = PNG_IMAGE_ROW_STRIDE(im.info) * (im.bits / 8);
  if (!png_image_finish_read(&im.info, nullptr, im.pixels.data(), 0, nullptr)) {
    throw std::runtime_error(path + ": " + im.info.message);
  }
  return im;
}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng at the tool's settings, into memory.
std::size_t encode_libpng(const PngImage& im) {
  std::vector<std::uint8_t> out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  png_set_write_fn(png, &out, on_png_write, nullptr);
  png_set_IHDR(png, info, im.info.width, im.info.height, im.bits,
               im.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngLevel);
  png_set_compression_strategy(png, kPngStrategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  if (im.bits == 16) png_set_swap(png);  // the reader gave host order
  for (png_uint_32 y = 0; y < im.info.height; ++y) {
    png_write_row(png, im.pixels.data() + y * im.row_bytes);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

// The same rows "up"-filtered and deflated in bands, one thread each, into
// memory: the compression work alone, split as the tool splits it.
std::size_t encode_bands(const PngImage& im, int threads) {
  const int h = static_cast<int>(im.info.height);
  const int bands = std::clamp(h / kMinBandRows, 1, threads);
  std::vector<std::size_t> sizes(static_cast<std::size_t>(bands));
  auto band = [&](int b) {
    const int first = static_cast<int>(std::int64_t(h) * b / bands);
    const int end = static_cast<int>(std::int64_t(h) * (b + 1) / bands);
    const std::size_t n = im.row_bytes;
    std::vector<std::uint8_t> filtered(n + 1);
    filtered[0] = 2;
    z_stream z{};
    deflateInit2(&z, kPngLevel, Z_DEFLATED, -15, 8, kPngStrategy);
    std::vector<std::uint8_t> out(
        deflateBound(&z, uLong((n + 1) * (end - first))) + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    uLong adler = 1;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* row = im.pixels.data() + y * n;
      const std::uint8_t* above = y > 0 ? row - n : nullptr;
      for (std::size_t i = 0; i < n; ++i) {
        filtered[i + 1] =
            static_cast<std::uint8_t>(row[i] - (above ? above[i] : 0));
      }
      adler = adler32(adler, filtered.data(), uInt(n + 1));
      z.next_in = filtered.data();
      z.avail_in = static_cast<uInt>(n + 1);
      deflate(&z, y + 1 < end     ? Z_NO_FLUSH
                  : b + 1 < bands ? Z_FULL_FLUSH
                                  : Z_FINISH);
    }
    sizes[b] = out.size() - z.avail_out;
    deflateEnd(&z);
  };
  {
    std::vector<std::jthread> pool;
    for (int b = 1; b < bands; ++b) pool.emplace_back(band, b);
    band(0);
  }
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  return total;
}

// A float plane allocated without being written (aligned_alloc, as the
// tool allocates a large block): its pages are faulted in by whoever writes
// them first. With `huge` it is marked MADV_HUGEPAGE, as the tool marks it.
struct FreeFloats {
  void operator()(float* p) const { std::free(p); }
};
struct Plane {
  std::unique_ptr<float, FreeFloats> values;
  int width = 0, height = 0;
};

Plane uninitialised_plane(int width, int height, bool huge) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes =
      static_cast<std::size_t>(width) * height * sizeof(float);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  if (huge) ::madvise(p, rounded, MADV_HUGEPAGE);
  Plane plane;
  plane.values.reset(static_cast<float*>(p));
  plane.width = width;
  plane.height = height;
  return plane;
}

void check_exr(exr_result_t result, const char* what) {
  if (result != EXR_ERR_SUCCESS) {
    throw std::runtime_error(std::string(what) + ": " +
                             exr_get_default_error_message(result));
  }
}

// The core library: each thread decodes a range of the part's chunks into
// its rows of the plane.
Plane decode_core(const std::string& path, const std::string& channel,
                  bool huge) {
  exr_context_t context = nullptr;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  check_exr(exr_start_read(&context, path.c_str(), &init), "open");
  exr_attr_box2i_t window;
  check_exr(exr_get_data_window(context, 0, &window), "data window");
  int32_t lines = 0, chunks = 0;
  check_exr(exr_get_scanlines_per_chunk(context, 0, &lines), "lines");
  check_exr(exr_get_chunk_count(context, 0, &chunks), "chunks");
  Plane plane = uninitialised_plane(window.max.x - window.min.x + 1,
                                    window.max.y - window.min.y + 1, huge);
  const int threads = std::min(cores(), static_cast<int>(chunks));
  std::vector<std::string> failures(static_cast<std::size_t>(threads));
  auto work = [&](int t) {
    exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
    bool started = false;
    try {
      const int first = static_cast<int>(std::int64_t(chunks) * t / threads);
      const int end =
          static_cast<int>(std::int64_t(chunks) * (t + 1) / threads);
      for (int c = first; c < end; ++c) {
        exr_chunk_info_t info;
        check_exr(exr_read_scanline_chunk_info(context, 0,
                                               window.min.y + c * lines, &info),
                  "chunk");
        if (!started) {
          check_exr(exr_decoding_initialize(context, 0, &info, &decoder),
                    "decoder");
        } else {
          check_exr(exr_decoding_update(context, 0, &info, &decoder), "update");
        }
        float* rows =
            plane.values.get() +
            static_cast<std::size_t>(info.start_y - window.min.y) * plane.width;
        for (int i = 0; i < decoder.channel_count; ++i) {
          exr_coding_channel_info_t& ch = decoder.channels[i];
          const bool wanted = channel == ch.channel_name;
          ch.decode_to_ptr =
              wanted ? reinterpret_cast<uint8_t*>(rows) : nullptr;
          ch.user_pixel_stride = sizeof(float);
          ch.user_line_stride = plane.width * static_cast<int>(sizeof(float));
          ch.user_bytes_per_element = sizeof(float);
          ch.user_data_type = EXR_PIXEL_FLOAT;
        }
        if (!started) {
          check_exr(exr_decoding_choose_default_routines(context, 0, &decoder),
                    "routines");
          started = true;
        }
        check_exr(exr_decoding_run(context, 0, &decoder), "decode");
      }
    } catch (const std::exception& e) {
      failures[t] = e.what();
    }
    if (started) exr_decoding_destroy(context, &decoder);
  };
  {
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
  }
  exr_finish(&context);
  for (const std::string& f : failures) {
    if (!f.empty()) throw std::runtime_error(path + ": " + f);
  }
  return plane;
}

// The C++ API on its global pool, one thread per core.
Plane decode_cpp(const std::string& path, const std::string& channel,
                 bool huge) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  Plane plane = uninitialised_plane(window.max.x - window.min.x + 1,
                                    window.max.y - window.min.y + 1, huge);
  Imf::FrameBuffer fb;
  fb.insert(channel,
            Imf::Slice::Make(Imf::FLOAT, plane.values.get(), window,
                             sizeof(float), sizeof(float) * plane.width));
  file.setFrameBuffer(fb);
  file.readPixels(window.min.y, window.max.y);
  return plane;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void write_chunk(std::FILE* out, const char* type, const std::uint8_t* data,
                 std::size_t size) {
  std::uint8_t head[8];
  put_u32(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  std::uint8_t tail[4];
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);
  put_u32(tail, static_cast<std::uint32_t>(crc));
  std::fwrite(head, 1, 8, out);
  std::fwrite(data, 1, size, out);
  std::fwrite(tail, 1, 4, out);
}

// BLACK..WHITE onto 8-bit grey, "up"-filtered and deflated in bands, one
// thread each, joined into one zlib stream of one IDAT.
void write_grey_png(const Plane& plane, float black, float white,
                    const std::string& path) {
  const int h = plane.height, w = plane.width;
  const int bands = std::clamp(h / kMinBandRows, 1, cores());
  std::vector<std::vector<std::uint8_t>> out(static_cast<std::size_t>(bands));
  std::vector<uLong> adlers(out.size()), lengths(out.size());
  const float scale = 255.0f / (white - black);
  auto map_row = [&](int y, std::uint8_t* dst) {
    const float* src = plane.values.get() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const float v = std::clamp((src[x] - black) * scale, 0.0f, 255.0f);
      dst[x] = static_cast<std::uint8_t>(v + 0.5f);
    }
  };
  auto band = [&](int b) {
    const int first = static_cast<int>(std::int64_t(h) * b / bands);
    const int end = static_cast<int>(std::int64_t(h) * (b + 1) / bands);
    std::vector<std::uint8_t> row(w), above(w, 0), filtered(w + 1);
    if (first > 0) map_row(first - 1, above.data());
    filtered[0] = 2;
    z_stream z{};
    deflateInit2(&z, kPngLevel, Z_DEFLATED, -15, 8, kPngStrategy);
    std::vector<std::uint8_t>& o = out[b];
    o.resize(deflateBound(&z, uLong(w + 1) * uLong(end - first)) + 64);
    z.next_out = o.data();
    z.avail_out = static_cast<uInt>(o.size());
    uLong adler = 1;
    for (int y = first; y < end; ++y) {
      map_row(y, row.data());
      for (int x = 0; x < w; ++x) {
        filtered[x + 1] = static_cast<std::uint8_t>(row[x] - above[x]);
      }
      std::swap(row, above);
      adler = adler32(adler, filtered.data(), uInt(w + 1));
      z.next_in = filtered.data();
      z.avail_in = static_cast<uInt>(w + 1);
      deflate(&z, y + 1 < end     ? Z_NO_FLUSH
                  : b + 1 < bands ? Z_FULL_FLUSH
                                  : Z_FINISH);
    }
    o.resize(o.size() - z.avail_out);
    deflateEnd(&z);
    adlers[b] = adler;
    lengths[b] = uLong(w + 1) * uLong(end - first);
  };
  {
    std::vector<std::jthread> pool;
    for (int b = 1; b < bands; ++b) pool.emplace_back(band, b);
    band(0);
  }
  std::vector<std::uint8_t> idat = {0x78, 0x01};
  uLong adler = 1;
  for (int b = 0; b < bands; ++b) {
    idat.insert(idat.end(), out[b].begin(), out[b].end());
    adler = adler32_combine(adler, adlers[b], static_cast<z_off_t>(lengths[b]));
  }
  std::uint8_t trailer[4];
  put_u32(trailer, static_cast<std::uint32_t>(adler));
  idat.insert(idat.end(), trailer, trailer + 4);
  std::uint8_t ihdr[13] = {};
  put_u32(ihdr, static_cast<std::uint32_t>(w));
  put_u32(ihdr + 4, static_cast<std::uint32_t>(h));
  ihdr[8] = 8;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error(path + ": cannot write");
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                                 '\r', '\n', 0x1A, '\n'};
  std::fwrite(kSignature, 1, 8, file);
  write_chunk(file, "IHDR", ihdr, sizeof ihdr);
  write_chunk(file, "IDAT", idat.data(), idat.size());
  write_chunk(file, "IEND", nullptr, 0);
  if (std::fclose(file) != 0) throw std::runtime_error(path + ": cannot write");
}

int whole_job(int argc, char** argv) {
  const std::string file = argv[2], channel = argv[3], out = argv[4];
  const float black = std::strtof(argv[5], nullptr);
  const float white = std::strtof(argv[6], nullptr);
  bool cpp = false, huge = false;
  for (int i = 7; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "cpp")
      cpp = true;
    else if (option == "huge")
      huge = true;
    else if (option != "core")
      return 2;
  }
  const Plane plane =
      cpp ? decode_cpp(file, channel, huge) : decode_core(file, channel, huge);
  write_grey_png(plane, black, white, out);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: whole_job_floors depth FILE W H | colour FILE W H | "
               "extract IN OUT CH... | recompress IN OUT C | job FILE CH "
               "OUT.png BLACK WHITE [cpp|core] "
               "[huge] "
               "| decode FILE CH... | png FILE.png | exr-write FILE.exr\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const std::string file = argv[2];
  if (mode == "job" && argc >= 7) {
    if (argc > 7 && std::string(argv[7]) == "cpp") {
      Imf::setGlobalThreadCount(cores());
    }
    return whole_job(argc, argv);
  }
  Imf::setGlobalThreadCount(cores());
  if (mode == "depth" && argc == 5) {
    return make_depth(file, std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "colour" && argc == 5) {
    return make_colour(file, std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "recompress" && argc == 5) {
    const std::map<std::string, Imf::Compression> named = {
        {"none", Imf::NO_COMPRESSION},   {"rle", Imf::RLE_COMPRESSION},
        {"zips", Imf::ZIPS_COMPRESSION}, {"zip", Imf::ZIP_COMPRESSION},
        {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
        {"b44", Imf::B44_COMPRESSION},   {"b44a", Imf::B44A_COMPRESSION}};
    const auto it = named.find(argv[4]);
    if (it == named.end()) return usage();
    write_planes(argv[3], read_planes(file, {}), 6, it->second);
    return 0;
  }
  if (mode == "extract" && argc >= 5) {
    const Planes planes =
        read_planes(file, std::vector<std::string>(argv + 4, argv + argc));
    write_planes(argv[3], planes, 6);
    return 0;
  }
  if (mode == "decode" && argc >= 4) {
    const std::vector<std::string> names(argv + 3, argv + argc);
    time_phase("decode " + file + " (" + std::to_string(cores()) + " threads)",
               [&] { read_planes(file, names); });
    return 0;
  }
  if (mode == "png" && argc == 3) {
    const PngImage im = read_png(file);
    std::printf("%s: %u x %u, %s, %d bits; libpng %zu bytes, %d bands %zu\n",
                file.c_str(), im.info.width, im.info.height,
                im.channels == 3 ? "RGB" : "grey", im.bits, encode_libpng(im),
                std::clamp(int(im.info.height) / kMinBandRows, 1, cores()),
                encode_bands(im, cores()));
    time_phase("png encode, libpng, 1 thread", [&] { encode_libpng(im); });
    time_phase("png encode, bands, " + std::to_string(cores()) + " threads",
               [&] { encode_bands(im, cores()); });
    return 0;
  }
  if (mode == "exr-write" && argc == 3) {
    const Planes planes = read_planes(file, {});
    const std::string out = file + ".floor.exr";
    std::string names;
    for (const auto& [name, plane] : planes.planes) names += " " + name;
    time_phase(
        "exr write" + names + " (" + std::to_string(cores()) + " threads)",
        [&] { write_planes(out, planes, kExrZipLevel); });
    std::remove(out.c_str());
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whole_job_floors: %s\n", e.what());
    return 1;
  }
}

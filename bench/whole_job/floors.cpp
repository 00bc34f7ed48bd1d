// The floors of the whole job: what decoding, PNG encoding and EXR writing
// cost with the libraries and settings the tool uses, and nothing else. Each
// phase is repeated and timed inside the program (the file's pixels already
// in memory), so the figures leave out start-up and are the least a
// whole-process run of the tool could take for that phase.
//
//   whole_job_floors depth FILE W H        a ZIP float Z pass: a gradient
//                                          with noise, as a renderer writes
//   whole_job_floors extract IN OUT CH...  the named channels alone, ZIP
//   whole_job_floors decode FILE CH...     decode only, OpenEXR's global
//                                          pool at one thread per core
//   whole_job_floors png FILE.png          encode only at the tool's zlib
//                                          settings: libpng on one thread,
//                                          then the rows in bands deflated
//                                          on one thread per core
//   whole_job_floors exr-write FILE.exr    write only: the file's float
//                                          channels again, at the tool's
//                                          ZIP level, on the global pool
//
// Each timed line: "<phase>: median M ms (min A, max B, N runs)".
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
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

void write_planes(const std::string& path, const Planes& planes,
                  int zip_level) {
  Imf::Header header(planes.window, planes.window);
  header.compression() = Imf::ZIP_COMPRESSION;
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

int usage() {
  std::fprintf(stderr,
               "usage: whole_job_floors depth FILE W H | extract IN OUT CH... "
               "| decode FILE CH... | png FILE.png | exr-write FILE.exr\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const std::string file = argv[2];
  Imf::setGlobalThreadCount(cores());
  if (mode == "depth" && argc == 5) {
    return make_depth(file, std::atoi(argv[3]), std::atoi(argv[4]));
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

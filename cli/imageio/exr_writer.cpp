#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"

namespace lumenrake::cli {

namespace {

// ZIP over 16-row blocks at zlib level 1, compressed in parallel by
// OpenEXR's thread pool: the effect's float renders are flat or smooth, so
// even the fastest level shrinks them some thirty times. On a 3840 x 2160
// depth render level 1 writes in about 60% of the time of the default
// level 4, for a file 20% larger.
constexpr Imf::Compression kCompression = Imf::ZIP_COMPRESSION;
constexpr int kZipLevel = 1;

// OpenEXR's pool, one thread per core, started by the first write: starting
// its threads costs milliseconds that every other command would pay.
void start_write_pool() {
  static std::once_flag started;
  std::call_once(started, [] { size_exr_write_pool(core_count()); });
}

// Float ARGB pixels, packed, divided by the full value of 8 and 16 bits.
std::vector<float> float_pixels(const RenderedImage& im) {
  const std::size_t count = static_cast<std::size_t>(im.width) * im.height * 4;
  std::vector<float> out(count);
  const float full = im.bits == 8 ? 255.0f : im.bits == 16 ? 32768.0f : 1.0f;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        out[(static_cast<std::size_t>(y) * im.width + x) * 4 + c] =
            im.component(x, y, c) / full;
      }
    }
  }
  return out;
}

Imath::Box2i box_of(const PixelWindow& w) {
  return {Imath::V2i(w.min_x, w.min_y), Imath::V2i(w.max_x, w.max_y)};
}

// The header of a `width` x `height` image, with the input's windows and
// frame attributes when `facts` are given (and their data window has the
// image's size).
Imf::Header header_for(int width, int height, const ExrFacts* facts) {
  Imf::Header header(width, height);
  const bool fits =
      facts &&
      facts->data_window.max_x - facts->data_window.min_x + 1 == width &&
      facts->data_window.max_y - facts->data_window.min_y + 1 == height;
  if (!fits) return header;
  header.dataWindow() = box_of(facts->data_window);
  header.displayWindow() = box_of(facts->display_window);
  header.pixelAspectRatio() = facts->pixel_aspect;
  if (facts->frames_per_second) {
    Imf::addFramesPerSecond(
        header, Imf::Rational(facts->frames_per_second->numerator,
                              facts->frames_per_second->denominator));
  }
  if (facts->time_code) {
    Imf::addTimeCode(header, Imf::TimeCode(facts->time_code->time_and_flags,
                                           facts->time_code->user_data));
  }
  auto matrix = [](const std::array<float, 16>& m) {
    return Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                       m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
  };
  if (facts->world_to_camera)
    Imf::addWorldToCamera(header, matrix(*facts->world_to_camera));
  if (facts->world_to_ndc)
    Imf::addWorldToNDC(header, matrix(*facts->world_to_ndc));
  return header;
}

// OpenEXR's output over the temporary file AtomicOutput opened, so that
// the library never opens a file by name.
class DescriptorStream : public Imf::OStream {
 public:
  DescriptorStream(int fd, const std::string& name)
      : Imf::OStream(name.c_str()), fd_(fd) {}

  void write(const char c[], int n) override {
    while (n > 0) {
      const ssize_t done = ::pwrite(fd_, c, static_cast<std::size_t>(n),
                                    static_cast<off_t>(at_));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw std::runtime_error(std::strerror(errno));
      c += done;
      n -= static_cast<int>(done);
      at_ += static_cast<std::uint64_t>(done);
    }
  }
  std::uint64_t tellp() override { return at_; }
  void seekp(std::uint64_t pos) override { at_ = pos; }

 private:
  int fd_;
  std::uint64_t at_ = 0;
};

// Writes a float EXR of `width` x `height` to `path`, beside the target
// and renamed when complete; `add_channels(header, buffer, window)` names
// the channels and the slices they are read from, whose first pixel is the
// data window's top left.
template <typename AddChannels>
void write_float_exr(const std::string& path, int width, int height,
                     const ExrFacts* facts, AddChannels add_channels) {
  start_write_pool();
  AtomicOutput output(path);
  try {
    Imf::Header header = header_for(width, height, facts);
    header.compression() = kCompression;
    header.zipCompressionLevel() = kZipLevel;
    Imf::FrameBuffer buffer;
    add_channels(header, buffer, header.dataWindow());
    DescriptorStream stream(output.fd(), output.temp_path().string());
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(buffer);
    file.writePixels(height);
  } catch (const std::exception& e) {
    throw InputError(path + ": cannot write (" + e.what() + ")");
  }
  output.commit();
}

// Whether every pixel has red = green = blue and a full alpha: looked at
// unless the image is known to be grey.
bool is_grey(const RenderedImage& image) {
  if (image.grey) return true;
  const float full = image.bits == 8    ? 255.0f
                     : image.bits == 16 ? 32768.0f
                                        : 1.0f;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float r = image.component(x, y, 1);
      if (image.component(x, y, 0) != full || image.component(x, y, 2) != r ||
          image.component(x, y, 3) != r) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void write_exr(const std::string& path, const RenderedImage& image,
               const ExrForm& form) {
  if (form.grey && !is_grey(image)) {
    throw InputError(path +
                     ": --grey: the render is not grey (red, green and blue "
                     "differ, or alpha is not full)");
  }
  // A float image is written from its own rows, without a copy (OpenEXR
  // takes only rows that follow one another downwards).
  const bool direct = image.bits == 32 && image.stride() > 0;
  const std::vector<float> converted =
      direct ? std::vector<float>() : float_pixels(image);
  const char* pixels = direct ? reinterpret_cast<const char*>(image.row(0))
                              : reinterpret_cast<const char*>(converted.data());
  static constexpr const char* kNames[4] = {"A", "R", "G", "B"};
  write_float_exr(
      path, image.width, image.height, form.facts,
      [&](Imf::Header& header, Imf::FrameBuffer& buffer,
          const Imath::Box2i& window) {
        const std::size_t x_stride = 4 * sizeof(float);
        const std::size_t y_stride =
            direct ? static_cast<std::size_t>(image.stride())
                   : x_stride * static_cast<std::size_t>(image.width);
        // A grey render is its red component, as luminance.
        for (int c = form.grey ? 1 : 0; c < (form.grey ? 2 : 4); ++c) {
          const char* name = form.grey ? "Y" : kNames[c];
          header.channels().insert(name, Imf::Channel(Imf::FLOAT));
          buffer.insert(name,
                        Imf::Slice::Make(Imf::FLOAT, pixels + c * sizeof(float),
                                         window, x_stride, y_stride));
        }
      });
}

namespace {

// The image's planes as float channels of the header, read from where
// they lie.
void add_planes(const PassImage& image, Imf::Header& header,
                Imf::FrameBuffer& buffer) {
  for (const std::string& name : image.channel_names) {
    const std::vector<float>& plane = image.plane(name);
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    char* base = reinterpret_cast<char*>(const_cast<float*>(plane.data()));
    buffer.insert(name, Imf::Slice(Imf::FLOAT, base, sizeof(float),
                                   sizeof(float) * image.width));
  }
}

}  // namespace

void write_pass_image_exr(const std::string& path, const PassImage& image,
                          const std::vector<std::string>& multi_view) {
  write_float_exr(
      path, image.width, image.height, nullptr,
      [&](Imf::Header& header, Imf::FrameBuffer& buffer, const Imath::Box2i&) {
        if (!multi_view.empty()) Imf::addMultiView(header, multi_view);
        add_planes(image, header, buffer);
      });
}

void write_pass_image_exr(
    const std::string& path, const PassImage& image,
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  write_float_exr(
      path, image.width, image.height, nullptr,
      [&](Imf::Header& header, Imf::FrameBuffer& buffer, const Imath::Box2i&) {
        for (const auto& [name, value] : attributes)
          header.insert(name, Imf::StringAttribute(value));
        add_planes(image, header, buffer);
      });
}

std::optional<ImageFormat> format_for_path(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = path.substr(dot);
  if (iequals(ext, ".png")) return ImageFormat::kPng;
  if (iequals(ext, ".exr")) return ImageFormat::kExr;
  return std::nullopt;
}

void write_image(const std::string& path, const RenderedImage& image,
                 const ExrForm& form, int png_threads) {
  const auto format = format_for_path(path);
  if (format == ImageFormat::kExr) {
    write_exr(path, image, form);
  } else if (format == ImageFormat::kPng) {
    write_png(path, image, png_threads);
  } else {
    throw UsageError(path + ": output must end in .png or .exr");
  }
}

}  // namespace lumenrake::cli

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <exception>
#include <vector>

#include "core/atomic_output.h"
#include "core/errors.h"
#include "core/image_writers.h"
#include "core/text_util.h"

namespace lumenrake::cli {

namespace {

// ZIP over 16-row blocks at zlib level 1, compressed in parallel by
// OpenEXR's thread pool: the effect's float renders are flat or smooth, so
// even the fastest level shrinks them some thirty times. On a 3840 x 2160
// depth render level 1 writes in about 60% of the time of the default
// level 4, for a file 20% larger.
constexpr Imf::Compression kCompression = Imf::ZIP_COMPRESSION;
constexpr int kZipLevel = 1;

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

// Writes a float EXR of `width` x `height` to `path`, beside the target
// and renamed when complete; `add_channels(header, buffer)` names the
// channels and the slices they are read from.
template <typename AddChannels>
void write_float_exr(const std::string& path, int width, int height,
                     AddChannels add_channels) {
  AtomicOutput output(path);
  try {
    Imf::Header header(width, height);
    header.compression() = kCompression;
    header.zipCompressionLevel() = kZipLevel;
    Imf::FrameBuffer buffer;
    add_channels(header, buffer);
    Imf::OutputFile file(output.temp_path().c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(height);
  } catch (const std::exception& e) {
    throw InputError(path + ": cannot write (" + e.what() + ")");
  }
  output.commit();
}

}  // namespace

void write_exr(const std::string& path, const RenderedImage& image) {
  // A float image is written from its own rows, without a copy (OpenEXR
  // takes only rows that follow one another downwards).
  const bool direct = image.bits == 32 && image.stride() > 0;
  const std::vector<float> converted =
      direct ? std::vector<float>() : float_pixels(image);
  const char* pixels = direct ? reinterpret_cast<const char*>(image.row(0))
                              : reinterpret_cast<const char*>(converted.data());
  static constexpr const char* kNames[4] = {"A", "R", "G", "B"};
  write_float_exr(
      path, image.width, image.height,
      [&](Imf::Header& header, Imf::FrameBuffer& buffer) {
        const std::size_t x_stride = 4 * sizeof(float);
        const std::size_t y_stride =
            direct ? static_cast<std::size_t>(image.stride())
                   : x_stride * static_cast<std::size_t>(image.width);
        for (int c = 0; c < 4; ++c) {
          header.channels().insert(kNames[c], Imf::Channel(Imf::FLOAT));
          // The pixels are only read; OpenEXR's slice takes a
          // char*.
          char* base = const_cast<char*>(pixels) + c * sizeof(float);
          buffer.insert(kNames[c],
                        Imf::Slice(Imf::FLOAT, base, x_stride, y_stride));
        }
      });
}

void write_pass_image_exr(const std::string& path, const PassImage& image) {
  write_float_exr(
      path, image.width, image.height,
      [&](Imf::Header& header, Imf::FrameBuffer& buffer) {
        for (const std::string& name : image.channel_names) {
          const std::vector<float>& plane = image.plane(name);
          header.channels().insert(name, Imf::Channel(Imf::FLOAT));
          char* base =
              reinterpret_cast<char*>(const_cast<float*>(plane.data()));
          buffer.insert(name, Imf::Slice(Imf::FLOAT, base, sizeof(float),
                                         sizeof(float) * image.width));
        }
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

void write_image(const std::string& path, const RenderedImage& image) {
  const auto format = format_for_path(path);
  if (format == ImageFormat::kExr) {
    write_exr(path, image);
  } else if (format == ImageFormat::kPng) {
    write_png(path, image);
  } else {
    throw UsageError(path + ": output must end in .png or .exr");
  }
}

}  // namespace lumenrake::cli

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <cstring>
#include <exception>
#include <vector>

#include "atomic_output.h"
#include "errors.h"
#include "image_writers.h"
#include "text_util.h"

namespace lumenrake::cli {

namespace {

// ZIP over 16-row blocks, compressed in parallel by OpenEXR's thread pool:
// the effect's float renders are flat or smooth, so ZIP shrinks them several
// times over, which costs less than writing them raw.
constexpr Imf::Compression kCompression = Imf::ZIP_COMPRESSION;

// Float ARGB pixels, converted from 8 and 16 bits when needed.
std::vector<float> float_pixels(const RenderedImage& im) {
  const std::size_t count = static_cast<std::size_t>(im.width) * im.height * 4;
  std::vector<float> out(count);
  if (im.bits == 32) {
    std::memcpy(out.data(), im.data.data(), count * sizeof(float));
    return out;
  }
  const float full = im.bits == 8 ? 255.0f : 32768.0f;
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

}  // namespace

void write_exr(const std::string& path, const RenderedImage& image) {
  const std::vector<float> pixels = float_pixels(image);
  AtomicOutput output(path);
  try {
    Imf::Header header(image.width, image.height);
    header.compression() = kCompression;
    static constexpr const char* kNames[4] = {"A", "R", "G", "B"};
    Imf::FrameBuffer buffer;
    const std::size_t x_stride = 4 * sizeof(float);
    const std::size_t y_stride =
        x_stride * static_cast<std::size_t>(image.width);
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(kNames[c], Imf::Channel(Imf::FLOAT));
      // The pixel buffer is only read; OpenEXR's slice takes a char*.
      char* base =
          reinterpret_cast<char*>(const_cast<float*>(pixels.data() + c));
      buffer.insert(kNames[c],
                    Imf::Slice(Imf::FLOAT, base, x_stride, y_stride));
    }
    Imf::OutputFile file(output.temp_path().c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(image.height);
  } catch (const std::exception& e) {
    throw InputError(path + ": cannot write (" + e.what() + ")");
  }
  output.commit();
}

void write_pass_image_exr(const std::string& path, const PassImage& image) {
  AtomicOutput output(path);
  try {
    Imf::Header header(image.width, image.height);
    header.compression() = kCompression;
    Imf::FrameBuffer buffer;
    for (const std::string& name : image.channel_names) {
      const std::vector<float>& plane = image.plane(name);
      header.channels().insert(name, Imf::Channel(Imf::FLOAT));
      char* base = reinterpret_cast<char*>(const_cast<float*>(plane.data()));
      buffer.insert(name, Imf::Slice(Imf::FLOAT, base, sizeof(float),
                                     sizeof(float) * image.width));
    }
    Imf::OutputFile file(output.temp_path().c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(image.height);
  } catch (const std::exception& e) {
    throw InputError(path + ": cannot write (" + e.what() + ")");
  }
  output.commit();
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

/*
 * Lists the channels of an OpenEXR file and decodes chosen ones into float planes. Both readers go
 * through open_file, which gathers the channels of the flat parts and takes the first part's data
 * window as the picture size. read_exr then registers a destination for each requested channel
 * with the part that holds it, and decodes only after all of them are accepted, so a bad name
 * fails before pixels are read.
 */
#include "core/exr_input.h"

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfThreading.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>

#include "core/errors.h"

namespace lumenrake::cli {

namespace {

// Two names are kept because the shown one may carry a part prefix, while a frame buffer slice
// must use the name inside the part.
struct SourceChannel {
  std::string name;       // as the tool shows it
  std::string part_name;  // as the part holds it
  int part = 0;
  Imf::PixelType type = Imf::FLOAT;
};

std::string type_name(Imf::PixelType type) {
  switch (type) {
    case Imf::HALF:
      return "half";
    case Imf::UINT:
      return "uint";
    default:
      return "float";
  }
}

struct OpenFile {
  std::unique_ptr<Imf::MultiPartInputFile> file;
  Imath::Box2i window;
  std::vector<SourceChannel> channels;
};

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw InputError(path + ": " + reason);
}

OpenFile open_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) fail(path, "no such file");
  if (std::filesystem::is_directory(path, ec)) fail(path, "is a directory");
  OpenFile out;
  try {
    out.file = std::make_unique<Imf::MultiPartInputFile>(path.c_str());
  } catch (const std::exception& e) {
    fail(path, std::string("not a readable OpenEXR file (") + e.what() + ")");
  }
  const int parts = out.file->parts();
  // Later parts may have other windows; read_exr refuses a channel from such a part when it is
  // requested.
  out.window = out.file->header(0).dataWindow();
  for (int p = 0; p < parts; ++p) {
    const Imf::Header& header = out.file->header(p);
    // Deep parts hold a varying number of samples per pixel, which the flat slices used here
    // cannot receive.
    if (header.hasType() && Imf::isDeepData(header.type())) continue;
    const std::string prefix =
        parts > 1 && header.hasName() ? header.name() + "." : std::string();
    for (auto it = header.channels().begin(); it != header.channels().end();
         ++it) {
      std::string shown = it.name();
      // In a file of several parts, channel Z of part depth is shown as depth.Z; a channel already
      // named depth.Z is not prefixed twice.
      if (!prefix.empty() && shown.rfind(prefix, 0) != 0)
        shown = prefix + shown;
      out.channels.push_back({shown, it.name(), p, it.channel().type});
    }
  }
  const Imath::Box2i& w = out.window;
  // Widened before subtracting, since the ends of a window may lie further apart than an int
  // holds.
  const long long width = static_cast<long long>(w.max.x) - w.min.x + 1;
  const long long height = static_cast<long long>(w.max.y) - w.min.y + 1;
  // The limit is 134217727 pixels: 16384 x 8191 passes and 16384 x 8192 is refused.
  if (width <= 0 || height <= 0 ||
      width * height > std::numeric_limits<int>::max() / 16) {
    fail(path, "data window of unusable size");
  }
  return out;
}

}  // namespace

void set_exr_threads(int threads) {
  // The thread pool is OpenEXR's global one, so the count applies to the whole process.
  Imf::setGlobalThreadCount(threads);
}

ExrInfo read_exr_info(const std::string& path) {
  const OpenFile file = open_file(path);
  ExrInfo out;
  out.width = file.window.max.x - file.window.min.x + 1;
  out.height = file.window.max.y - file.window.min.y + 1;
  for (const SourceChannel& c : file.channels) {
    out.channels.push_back({c.name, type_name(c.type)});
  }
  return out;
}

// Fills a new plane for each name in `wanted` and the caller's own buffer for each entry in
// `direct`; such a buffer must hold width x height floats, rows packed without padding.
PassImage read_exr(const std::string& path, std::span<const std::string> wanted,
                   std::span<const ExrTarget> direct) {
  OpenFile file = open_file(path);
  PassImage out;
  out.width = file.window.max.x - file.window.min.x + 1;
  out.height = file.window.max.y - file.window.min.y + 1;
  for (const SourceChannel& c : file.channels)
    out.channel_names.push_back(c.name);

  const std::size_t pixels = static_cast<std::size_t>(out.width) *
                             static_cast<std::size_t>(out.height);
  std::vector<Imf::FrameBuffer> buffers(file.file->parts());
  std::vector<bool> used(buffers.size(), false);
  // Each slice is filled as OpenEXR decodes, converting half and uint
  // samples to float on the way.
  auto insert = [&](const std::string& name, float* data) {
    // The first match wins where two parts show the same channel name.
    auto it =
        std::find_if(file.channels.begin(), file.channels.end(),
                     [&](const SourceChannel& c) { return c.name == name; });
    if (it == file.channels.end()) fail(path, "no channel \"" + name + "\"");
    const Imf::Header& header = file.file->header(it->part);
    if (header.dataWindow() != file.window) {
      fail(path, "part of channel \"" + name + "\" has another data window");
    }
    const Imf::Channel& channel = *header.channels().findChannel(it->part_name);
    if (channel.xSampling != 1 || channel.ySampling != 1) {
      fail(path, "channel \"" + name + "\" is subsampled");
    }
    // Make takes the window's origin into account, so its top left pixel lands on data[0] even
    // when the window does not start at 0, 0.
    buffers[it->part].insert(
        it->part_name,
        Imf::Slice::Make(Imf::FLOAT, data, file.window, sizeof(float),
                         sizeof(float) * static_cast<std::size_t>(out.width)));
    used[it->part] = true;
  };
  for (const std::string& name : wanted) {
    // A repeated name keeps its one plane. The slice holds a pointer into it until the decode, so
    // the plane must not be resized after this loop.
    if (out.planes.contains(name)) continue;
    std::vector<float>& plane = out.planes[name];
    plane.resize(pixels);
    insert(name, plane.data());
  }
  for (const ExrTarget& target : direct) insert(target.name, target.data);

  try {
    for (std::size_t p = 0; p < buffers.size(); ++p) {
      // Parts with no requested channel are not decoded; the others are read once for all their
      // channels together.
      if (!used[p]) continue;
      Imf::InputPart part(*file.file, static_cast<int>(p));
      part.setFrameBuffer(buffers[p]);
      part.readPixels(file.window.min.y, file.window.max.y);
    }
  } catch (const std::exception& e) {
    fail(path, std::string("cannot decode (") + e.what() + ")");
  }
  return out;
}

}  // namespace lumenrake::cli

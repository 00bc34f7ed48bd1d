#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/pass_image.h"

namespace lumenrake::cli {

struct ExrChannelInfo {
  std::string name;        // with the part name in front in multi-part files
  std::string pixel_type;  // "half", "float" or "uint"
};

struct ExrInfo {
  int width = 0;
  int height = 0;
  std::vector<ExrChannelInfo> channels;
};

// Sizes OpenEXR's global thread pool, which decodes the chunks of a file in
// parallel.
void set_exr_threads(int threads);

// Reads the headers only. Throws InputError naming the file.
ExrInfo read_exr_info(const std::string& path);

// A channel decoded straight into memory the caller holds: width * height
// floats of the data window.
struct ExrTarget {
  std::string name;
  float* data = nullptr;
};

// Reads the named channels (any pixel type, converted to float) over the
// data window, rows top to bottom, into planes of the result, and the
// `direct` ones into their targets; `channel_names` of the result lists
// every channel of the file. Throws InputError naming the file.
PassImage read_exr(const std::string& path, std::span<const std::string> wanted,
                   std::span<const ExrTarget> direct = {});

}  // namespace lumenrake::cli

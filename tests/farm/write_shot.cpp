// Writes a small generated shot for the farm tests: frames FIRST to LAST of
// PATTERN (its `#` run is the frame number), each a single-part EXR with a
// depth pass `Z` whose near and far ends move from frame to frame (so that
// each frame's own auto range differs from the shot's), a strip of sky at
// 1e10 and the object ID pass `objectid`. `--damaged N` cuts frame N's
// file in half after writing it: its header reads, its pixels do not, as a
// render copied off a failing disk.
//
//   write_shot DIR/shot.####.exr 1 40 [--damaged 23] [--size 64x36]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tiny_exr.h"

namespace {

std::string frame_path(const std::string& pattern, int frame) {
  const std::size_t at = pattern.find('#');
  if (at == std::string::npos) throw std::runtime_error("no # in " + pattern);
  std::size_t end = at;
  while (end < pattern.size() && pattern[end] == '#') ++end;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(end - at),
                frame);
  return pattern.substr(0, at) + digits + pattern.substr(end);
}

void write_frame(const std::string& path, int frame, int width, int height) {
  const int pixels = width * height;
  std::vector<float> z(static_cast<std::size_t>(pixels));
  std::vector<float> ids(z.size());
  const float near_end = 1.0f + 0.25f * static_cast<float>(frame);
  const float far_end = 12.0f + 1.5f * static_cast<float>(frame);
  const int sky_rows = height / 6;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * width + x);
      // A ground that recedes towards the sky, with a ripple across.
      const float t = static_cast<float>(height - 1 - y) /
                      static_cast<float>(std::max(1, height - 1 - sky_rows));
      const float ripple = 0.05f * std::sin(0.7f * static_cast<float>(x) +
                                            0.3f * static_cast<float>(frame));
      z[i] = y < sky_rows ? 1e10f
                          : near_end + (far_end - near_end) *
                                           std::clamp(t + ripple, 0.0f, 1.0f);
      ids[i] = y < sky_rows ? 0.0f : static_cast<float>(1 + (x * 4) / width);
    }
  }
  lumenrake::cli::testing::write_tiny_exr(path, width, height,
                                          {{"Z", z}, {"objectid", ids}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: write_shot PATTERN FIRST LAST [--damaged N] "
                 "[--size WxH]\n");
    return 2;
  }
  try {
    const std::string pattern = argv[1];
    const int first = std::atoi(argv[2]);
    const int last = std::atoi(argv[3]);
    int damaged = -1;
    int width = 64;
    int height = 36;
    for (int i = 4; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--damaged") {
        damaged = std::atoi(argv[i + 1]);
      } else if (option == "--size" &&
                 std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 &&
                 width > 0 && height > 0) {
      } else {
        std::fprintf(stderr, "write_shot: unknown option %s\n", argv[i]);
        return 2;
      }
    }
    for (int frame = first; frame <= last; ++frame) {
      const std::string path = frame_path(pattern, frame);
      write_frame(path, frame, width, height);
      if (frame == damaged) {
        std::filesystem::resize_file(path,
                                     std::filesystem::file_size(path) / 2);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_shot: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Writes a small generated shot for the farm tests: frames FIRST to LAST of
// PATTERN (its `#` run is the frame number), each as write_shot_frame
// (tests/support/shot_exr.h) makes it. `--damaged N` cuts frame N's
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

#include "support/shot_exr.h"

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
      lumenrake::cli::testing::write_shot_frame(path, frame, width, height);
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

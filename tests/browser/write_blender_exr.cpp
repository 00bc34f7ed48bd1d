// Writes the tests' Blender-style multilayer render (tests/support/
// blender_exr.h) to the file named on the command line, for the browser
// test; with --crop, as a 64 x 48 crop at 30,20 of a 160 x 120 frame.
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/blender_exr.h"

int main(int argc, char** argv) {
  const bool crop = argc == 3 && std::strcmp(argv[1], "--crop") == 0;
  if (argc != 2 && !crop) {
    std::fprintf(stderr, "usage: write_blender_exr [--crop] FILE\n");
    return 2;
  }
  lumenrake::cli::testing::BlenderRender render;
  if (crop) {
    render.origin_x = 30;
    render.origin_y = 20;
    render.display_width = 160;
    render.display_height = 120;
  }
  try {
    lumenrake::cli::testing::write_blender_exr(argv[argc - 1], render);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_blender_exr: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Writes the tests' Blender-style multilayer render (tests/support/
// blender_exr.h) to the file named on the command line, for the browser
// test.
#include <cstdio>
#include <exception>

#include "support/blender_exr.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_blender_exr FILE\n");
    return 2;
  }
  try {
    lumenrake::cli::testing::write_blender_exr(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_blender_exr: %s\n", e.what());
    return 1;
  }
  return 0;
}

#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "imageio/exr_facts.h"

namespace lumenrake::cli {

// The EXR writer's encoding, from a shared object of its own
// (lumenrake_exr_encoder.so, with OpenEXR's C++ library and its thread
// pool), loaded by the first EXR write only: loading and binding that
// library took a few milliseconds from every command's start, while
// reading needs OpenEXR's core library alone.

// One float channel of the file and where its samples lie: the data
// window's top-left sample at `first`, `x_stride` bytes from one pixel to
// the next and `y_stride` from one row to the next.
struct ExrPlane {
  std::string name;
  const char* first = nullptr;
  std::size_t x_stride = 0;
  std::size_t y_stride = 0;
};

// A float EXR of `width` x `height` pixels, ZIP-compressed, written through
// the file descriptor `fd` from its start (`stream_name` is the name
// OpenEXR gives it): with the windows and frame attributes of `facts` when
// given (and their data window has the image's size), the `multiView`
// attribute when `multi_view` is not empty, and string attributes.
struct ExrEncodeJob {
  int fd = -1;
  std::string stream_name;
  int width = 0;
  int height = 0;
  const ExrFacts* facts = nullptr;
  std::vector<std::string> multi_view;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<ExrPlane> planes;
};

// The shared object's entry points, by these names: the encoding, false
// with OpenEXR's reason in `error`; and the most threads OpenEXR's global
// pool, on which it compresses, is to have (they start as files need them:
// none for a file of one block, which is compressed on the writing thread).
inline constexpr const char* kEncodeExr = "lumenrake_encode_exr";
using EncodeExr = bool (*)(const ExrEncodeJob* job, std::string* error);
inline constexpr const char* kSizeExrPool = "lumenrake_size_exr_pool";
using SizeExrPool = void (*)(int threads);

}  // namespace lumenrake::cli

#pragma once

// One frame of the tests' generated shot: a single-part EXR with a depth
// pass `Z` whose near and far ends move from frame to frame (so that each
// frame's own auto range differs from the shot's), a strip of sky at 1e10,
// and the object ID pass `objectid`.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/tiny_exr.h"

namespace lumenrake::cli::testing {

inline void write_shot_frame(const std::string& path, int frame, int width,
                             int height) {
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
  write_tiny_exr(path, width, height, {{"Z", z}, {"objectid", ids}});
}

}  // namespace lumenrake::cli::testing

#pragma once

#include "imageio/pass_image.h"

namespace lumenrake::cli {

inline constexpr int kDemoWidth = 960;
inline constexpr int kDemoHeight = 540;

// The built-in scene: three spheres and a box on a tiled ground square under
// a sky, ray-cast per pixel with 4 x 4 samples. Its planes carry the names a
// single-part file would ("Z", "dpaa", "objectid", "materialid", "U", "V",
// "N.X".."N.Z", "A", "R".."B", "background.R".."B"), so it passes through
// the same pass mapping as a file. Depth is 1e10 where only sky is seen;
// the colour is linear and reaches well above 1.0 in the highlights.
PassImage make_demo_scene(int width, int height, int threads);

}  // namespace lumenrake::cli

#pragma once

#include <string>
#include <utility>
#include <vector>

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

// The views of stereo_render(), the default first.
inline const std::vector<std::string> kStereoViews{"left", "right"};

// The scene as a stereo render with two view layers, named as Blender
// names a multilayer file's channels ("<layer>.<pass>.<view>.<channel>"):
// the views left (the scene) and right (the scene seen 1/64 of its width
// further right: every plane moved that far left), and the layers
// "ViewLayer" (every pass: Combined, Depth, DepthAA, IndexOB, IndexMA, UV,
// Normal, Env) and "Backdrop" (only Combined, the sky's colour, and
// Depth, 1e10 everywhere: a render of the backdrop alone).
PassImage stereo_render(const PassImage& scene);

// The scene as a Blender render whose object and material identity is
// given as Cryptomatte layers instead of index passes: "ViewLayer.<pass>.
// <channel>" for every other pass, "ViewLayer.CryptoObject00.r/g/b/a" and
// "ViewLayer.CryptoMaterial00.r/g/b/a" (each pixel's object or material
// at full coverage as rank 0; the sky none), and the header attributes
// that name them, each with a manifest of the scene's names (the objects
// BlueBox, GoldSphere, Ground, RedSphere and SmallGoldSphere; the
// materials BluePlastic, Gold, RedPaint and Tiles).
struct CryptomatteRender {
  PassImage planes;
  std::vector<std::pair<std::string, std::string>> attributes;
};
CryptomatteRender cryptomatte_render(const PassImage& scene);

}  // namespace lumenrake::cli

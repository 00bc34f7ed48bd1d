#pragma once

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>

#include <map>
#include <string>
#include <vector>

namespace lumenrake::cli::testing {

// A render as Blender writes a multilayer file: passes named
// "ViewLayer.<pass>.<channel>". Five objects stand side by side in
// vertical bands (object IDs 1 to 5, material IDs 1 to 3) below a strip of
// sky along the top rows (depth 1e10, IDs 0). Depth runs from 5 at the left
// edge to 31 at the right; the colour is 0 to 0.8 with three fireflies of
// 19.1; normals and UV vary across the frame.
struct BlenderRender {
  int width = 64;
  int height = 48;
  int sky_rows = 8;
  float depth_shift = 0.0f;  // added to every finite depth (frame to frame)
  // A crop: the data window's top left within a display window of
  // display_width x display_height from 0, 0 (0: the data window itself).
  int origin_x = 0, origin_y = 0;
  int display_width = 0, display_height = 0;
  // Frame attributes as Blender writes them: pixel aspect 2, 24 fps, a
  // time code and the camera matrices.
  bool with_attributes = false;

  int object_at(int x, int y) const {
    return y < sky_rows ? 0 : 1 + x * 5 / width;
  }
  float depth_at(int x, int y) const {
    if (y < sky_rows) return 1e10f;
    return 5.0f + 26.0f * x / float(width - 1) + depth_shift;
  }
};

inline std::map<std::string, std::vector<float>> blender_planes(
    const BlenderRender& r) {
  std::map<std::string, std::vector<float>> planes;
  const char* names[] = {"Combined.R", "Combined.G", "Combined.B", "Combined.A",
                         "Depth.Z",    "Normal.X",   "Normal.Y",   "Normal.Z",
                         "UV.U",       "UV.V",       "IndexOB.X",  "IndexMA.X"};
  for (const char* n : names) {
    planes["ViewLayer." + std::string(n)].resize(
        static_cast<std::size_t>(r.width) * r.height);
  }
  auto at = [&](const char* n, int x, int y) -> float& {
    return planes["ViewLayer." + std::string(n)]
                 [static_cast<std::size_t>(y) * r.width + x];
  };
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int id = r.object_at(x, y);
      const float u = x / float(r.width - 1), v = y / float(r.height - 1);
      at("Combined.R", x, y) = 0.8f * u;
      at("Combined.G", x, y) = 0.8f * v;
      at("Combined.B", x, y) = id ? 0.1f * id : 0.6f;
      at("Combined.A", x, y) = 1.0f;
      at("Depth.Z", x, y) = r.depth_at(x, y);
      at("Normal.X", x, y) = id ? 2.0f * u - 1.0f : 0.0f;
      at("Normal.Y", x, y) = id ? 1.0f - 2.0f * v : 0.0f;
      at("Normal.Z", x, y) = id ? 0.5f : 0.0f;
      at("UV.U", x, y) = u;
      at("UV.V", x, y) = v;
      at("IndexOB.X", x, y) = float(id);
      at("IndexMA.X", x, y) = id ? float(1 + id % 3) : 0.0f;
    }
  }
  for (int i = 0; i < 3; ++i) {
    const int x = (2 * i + 1) * r.width / 6, y = r.height - 2;
    at("Combined.R", x, y) = at("Combined.G", x, y) = at("Combined.B", x, y) =
        19.1f;
  }
  return planes;
}

// Writes the render as a single-part file of float channels, with `extra`
// planes (such as an anti-aliased depth) beside the render's own.
inline void write_blender_exr(
    const std::string& path, const BlenderRender& r = {},
    const std::map<std::string, std::vector<float>>& extra = {}) {
  auto planes = blender_planes(r);
  planes.insert(extra.begin(), extra.end());
  const Imath::Box2i data(
      Imath::V2i(r.origin_x, r.origin_y),
      Imath::V2i(r.origin_x + r.width - 1, r.origin_y + r.height - 1));
  const Imath::Box2i display =
      r.display_width
          ? Imath::Box2i(Imath::V2i(0, 0),
                         Imath::V2i(r.display_width - 1, r.display_height - 1))
          : data;
  Imf::Header header(display, data, r.with_attributes ? 2.0f : 1.0f);
  if (r.with_attributes) {
    Imf::addFramesPerSecond(header, Imf::Rational(24, 1));
    Imf::addTimeCode(header, Imf::TimeCode(1, 2, 3, 4));
    Imath::M44f camera;
    camera.translate(Imath::V3f(1.0f, 2.0f, 3.0f));
    Imf::addWorldToCamera(header, camera);
    Imf::addWorldToNDC(header, camera * 0.5f);
  }
  Imf::FrameBuffer buffer;
  for (const auto& [name, values] : planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(
        name, Imf::Slice::Make(Imf::FLOAT, values.data(), data, sizeof(float),
                               sizeof(float) * r.width));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(r.height);
}

}  // namespace lumenrake::cli::testing

#pragma once

// The files the tool's tests make with OpenEXR beside the single-part ones
// of tiny_exr.h and blender_exr.h: one value per channel, deep and
// multi-part files, one channel of each pixel type, and renders of several
// views and of several view layers.

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStandardAttributes.h>
#include <ImfTiledOutputFile.h>
#include <half.h>

#include <map>
#include <string>
#include <vector>

#include "support/blender_exr.h"

namespace lumenrake::cli::testing {

// Float channels of one value each, as one part, with the compression given.
inline void write_flat(const std::string& path, int width, int height,
                       const std::vector<std::string>& channels, float value,
                       Imf::Compression compression = Imf::ZIP_COMPRESSION) {
  Imf::Header header(width, height);
  header.compression() = compression;
  std::vector<float> plane(static_cast<std::size_t>(width) * height, value);
  Imf::FrameBuffer buffer;
  for (const std::string& name : channels) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(name,
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()),
                             sizeof(float), sizeof(float) * width));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(height);
}

// One flat part of a multi-part file: its name, its `view` attribute (none
// when empty) and float channels of width x height values each.
struct PartPlanes {
  std::string name;
  std::string view;
  int width = 0;
  int height = 0;
  std::map<std::string, std::vector<float>> planes;
};

inline void write_parts(const std::string& path,
                        const std::vector<PartPlanes>& parts) {
  std::vector<Imf::Header> headers;
  for (const PartPlanes& p : parts) {
    Imf::Header header(p.width, p.height);
    header.setName(p.name);
    header.setType(Imf::SCANLINEIMAGE);
    if (!p.view.empty()) header.setView(p.view);
    for (const auto& plane : p.planes) {
      header.channels().insert(plane.first, Imf::Channel(Imf::FLOAT));
    }
    headers.push_back(header);
  }
  Imf::MultiPartOutputFile out(path.c_str(), headers.data(),
                               static_cast<int>(headers.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartPlanes& p = parts[i];
    Imf::FrameBuffer buffer;
    for (const auto& [name, values] : p.planes) {
      buffer.insert(
          name, Imf::Slice(Imf::FLOAT,
                           const_cast<char*>(
                               reinterpret_cast<const char*>(values.data())),
                           sizeof(float), sizeof(float) * p.width));
    }
    Imf::OutputPart part(out, static_cast<int>(i));
    part.setFrameBuffer(buffer);
    part.writePixels(p.height);
  }
}

// Part 0 deep (a 2 x 2 window, no samples), part 1 a flat 4 x 3 depth pass.
inline void write_deep_first(const std::string& path) {
  Imf::Header deep(Imath::Box2i({0, 0}, {3, 2}), Imath::Box2i({0, 0}, {1, 1}));
  deep.setName("deep");
  deep.setType(Imf::DEEPSCANLINE);
  deep.compression() = Imf::ZIPS_COMPRESSION;
  deep.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  Imf::Header flat(4, 3);
  flat.setName("flat");
  flat.setType(Imf::SCANLINEIMAGE);
  flat.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  const Imf::Header headers[2] = {deep, flat};
  Imf::MultiPartOutputFile out(path.c_str(), headers, 2);
  {
    Imf::DeepScanLineOutputPart part(out, 0);
    unsigned counts[4] = {};
    float* samples[4] = {};
    Imf::DeepFrameBuffer buffer;
    buffer.insertSampleCountSlice(
        Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts), sizeof(unsigned),
                   2 * sizeof(unsigned)));
    buffer.insert(
        "Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(samples),
                            sizeof(float*), 2 * sizeof(float*), sizeof(float)));
    part.setFrameBuffer(buffer);
    part.writePixels(2);
  }
  std::vector<float> z(12, 5.0f);
  Imf::FrameBuffer buffer;
  buffer.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()),
                                sizeof(float), 4 * sizeof(float)));
  Imf::OutputPart part(out, 1);
  part.setFrameBuffer(buffer);
  part.writePixels(3);
}

// Parts "p" (channel "q.Z") and "p.q" (channel "Z"): both show as p.q.Z.
inline void write_clashing_parts(const std::string& path) {
  write_parts(path, {{"p", "", 2, 1, {{"q.Z", {1.0f, 2.0f}}}},
                     {"p.q", "", 2, 1, {{"Z", {1.0f, 2.0f}}}}});
}

// A 3 x 2 file with one channel of each pixel type and a data window that
// does not start at the origin.
inline void write_typed_exr(const std::string& file) {
  const Imath::Box2i window({10, 20}, {12, 21});
  Imf::Header header(Imath::Box2i({0, 0}, {99, 99}), window);
  header.channels().insert("Z", Imf::Channel(Imf::HALF));
  header.channels().insert("N.X", Imf::Channel(Imf::FLOAT));
  header.channels().insert("objectid", Imf::Channel(Imf::UINT));
  half z[6];
  float n[6];
  unsigned id[6];
  for (int i = 0; i < 6; ++i) {
    z[i] = half(0.5f * i);
    n[i] = -1.0f + 0.25f * i;
    id[i] = 1000u * i;
  }
  Imf::FrameBuffer fb;
  fb.insert("Z", Imf::Slice::Make(Imf::HALF, z, window));
  fb.insert("N.X", Imf::Slice::Make(Imf::FLOAT, n, window));
  fb.insert("objectid", Imf::Slice::Make(Imf::UINT, id, window));
  Imf::OutputFile out(file.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(2);
}

// Half depth in tiles of 2 x 2 over a 5 x 3 window away from the origin,
// 0 to 14 in reading order.
inline void write_tiled_exr(const std::string& path) {
  const Imath::Box2i window({7, -2}, {11, 0});
  Imf::Header header(window, window);
  header.setTileDescription(Imf::TileDescription(2, 2, Imf::ONE_LEVEL));
  header.channels().insert("Z", Imf::Channel(Imf::HALF));
  std::vector<half> z(15);
  for (int i = 0; i < 15; ++i) z[i] = half(float(i));
  Imf::FrameBuffer fb;
  fb.insert("Z", Imf::Slice::Make(Imf::HALF, z.data(), window));
  Imf::TiledOutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
}

// A stereo render: the Blender render of blender_exr.h seen by a left and
// a right eye, the right eye's depth `right_shift` further at every finite
// pixel. The left view is the default.
struct StereoRender {
  BlenderRender render;
  float right_shift = 10.0f;
  BlenderRender eye(bool right) const {
    BlenderRender r = render;
    if (right) r.depth_shift += right_shift;
    return r;
  }
};

// As one part whose `multiView` attribute lists "left" and "right", the
// views named in the channels as "ViewLayer.<pass>.<view>.<channel>".
// With `default_unnamed` the left view's channels carry no view name
// ("ViewLayer.Depth.Z"), as the default view's may.
inline void write_stereo_exr(const std::string& path,
                             const StereoRender& stereo = {},
                             bool default_unnamed = false) {
  std::map<std::string, std::vector<float>> planes;
  for (const bool right : {false, true}) {
    for (auto& [name, values] : blender_planes(stereo.eye(right))) {
      const std::size_t dot = name.rfind('.');
      const std::string view = right ? "right" : "left";
      const std::string named =
          !right && default_unnamed
              ? name
              : name.substr(0, dot) + "." + view + name.substr(dot);
      planes[named] = std::move(values);
    }
  }
  const BlenderRender& r = stereo.render;
  Imf::Header header(r.width, r.height);
  Imf::addMultiView(header, {"left", "right"});
  Imf::FrameBuffer buffer;
  for (auto& [name, values] : planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(name,
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()),
                             sizeof(float), sizeof(float) * r.width));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(r.height);
}

// As two parts, "ViewLayer.left" and "ViewLayer.right", each with its
// `view` attribute and the render's passes named "<pass>.<channel>".
inline void write_stereo_parts_exr(const std::string& path,
                                   const StereoRender& stereo = {}) {
  std::vector<PartPlanes> parts;
  for (const bool right : {false, true}) {
    const std::string view = right ? "right" : "left";
    PartPlanes part{"ViewLayer." + view,
                    view,
                    stereo.render.width,
                    stereo.render.height,
                    {}};
    for (auto& [name, values] : blender_planes(stereo.eye(right))) {
      part.planes[name.substr(name.find('.') + 1)] = std::move(values);
    }
    parts.push_back(std::move(part));
  }
  write_parts(path, parts);
}

// Two view layers in one file: "FarOnly", without the material index pass
// and with every depth 100 further, and Blender's "ViewLayer". EXR sorts
// the channels, so FarOnly comes first.
inline void write_two_layers_exr(const std::string& path,
                                 const BlenderRender& r = {}) {
  std::map<std::string, std::vector<float>> extra;
  BlenderRender far = r;
  far.depth_shift += 100.0f;
  for (auto& [name, values] : blender_planes(far)) {
    if (name == "ViewLayer.IndexMA.X") continue;
    extra["FarOnly" + name.substr(name.find('.'))] = std::move(values);
  }
  write_blender_exr(path, r, extra);
}

}  // namespace lumenrake::cli::testing

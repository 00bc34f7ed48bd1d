#pragma once

// A Blender-style render whose object and material identity is given as
// Cryptomatte layers (ViewLayer.CryptoObject00.r/g/b/a, ...Material00...)
// with their header attributes and manifests, instead of index passes.

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/blender_exr.h"

namespace lumenrake::cli::testing {

// The five objects of BlenderRender's bands, left to right, with the float
// bits of MurmurHash3_32 of each name (worked out by a program written apart
// from the tool's). By their names' bytes ("Cube" < "Plane.001" < "Suzanne"
// < "bunny" < "\xc3\xa9mile") the bands are IDs 3, 4, 1, 5, 2.
struct CryptoName {
  const char* name;
  std::uint32_t bits;
};
inline constexpr CryptoName kCryptoObjects[] = {
    {"Suzanne", 0xcb432898u},   {"bunny", 0x13851a76u},
    {"Cube", 0xa8fce865u},      {"\xc3\xa9mile", 0xe2af8199u},
    {"Plane.001", 0x8e5d0412u},
};
inline constexpr int kCryptoObjectIds[] = {3, 4, 1, 5, 2};
// The materials of BlenderRender's index 1 to 3 ("Gold" < "Rubber" <
// "glass"), so that their IDs are the index pass's numbers.
inline constexpr CryptoName kCryptoMaterials[] = {
    {"Gold", 0x3948dc33u}, {"Rubber", 0x8bad644du}, {"glass", 0xc17feb92u}};

struct CryptoRender {
  BlenderRender render;
  bool with_index_passes = false;  // keep IndexOB and IndexMA too
  bool with_manifest = true;
  // Bits written in the pixels of the last band's lower half instead of its
  // object's: a hash the manifest does not name (0: none).
  std::uint32_t stray_bits = 0;
  // Extra manifest text put in place of the objects' manifest (empty: the
  // names above).
  std::string object_manifest;
};

inline std::string crypto_manifest(const CryptoName* names, std::size_t n) {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", names[i].bits);
    out +=
        (i ? ",\"" : "\"") + std::string(names[i].name) + "\":\"" + hex + "\"";
  }
  return out + "}";
}

inline void write_crypto_exr(const std::string& path,
                             const CryptoRender& c = {}) {
  const BlenderRender& r = c.render;
  auto planes = blender_planes(r);
  if (!c.with_index_passes) {
    planes.erase("ViewLayer.IndexOB.X");
    planes.erase("ViewLayer.IndexMA.X");
  }
  const std::size_t pixels = static_cast<std::size_t>(r.width) * r.height;
  for (const char* layer : {"CryptoObject00", "CryptoMaterial00"}) {
    for (const char* ch : {"r", "g", "b", "a"}) {
      planes["ViewLayer." + std::string(layer) + "." + ch].assign(pixels, 0.0f);
    }
  }
  auto at = [&](const std::string& name, int x, int y) -> float& {
    return planes[name][static_cast<std::size_t>(y) * r.width + x];
  };
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int id = r.object_at(x, y);
      if (id == 0) continue;  // the sky: no coverage
      std::uint32_t object = kCryptoObjects[id - 1].bits;
      if (c.stray_bits && id == 5 && y >= r.height / 2) object = c.stray_bits;
      const std::uint32_t material = kCryptoMaterials[id % 3].bits;
      // Rank 0 the pixel's own, rank 1 its neighbour's at less coverage.
      const std::uint32_t next = kCryptoObjects[id % 5].bits;
      at("ViewLayer.CryptoObject00.r", x, y) = std::bit_cast<float>(object);
      at("ViewLayer.CryptoObject00.g", x, y) = 0.75f;
      at("ViewLayer.CryptoObject00.b", x, y) = std::bit_cast<float>(next);
      at("ViewLayer.CryptoObject00.a", x, y) = 0.25f;
      at("ViewLayer.CryptoMaterial00.r", x, y) = std::bit_cast<float>(material);
      at("ViewLayer.CryptoMaterial00.g", x, y) = 1.0f;
    }
  }
  Imf::Header header(r.width, r.height);
  auto describe = [&](const std::string& key, const std::string& name,
                      const std::string& manifest) {
    const std::string at_key = "cryptomatte/" + key + "/";
    header.insert(at_key + "name", Imf::StringAttribute(name));
    header.insert(at_key + "hash", Imf::StringAttribute("MurmurHash3_32"));
    header.insert(at_key + "conversion",
                  Imf::StringAttribute("uint32_to_float32"));
    if (c.with_manifest)
      header.insert(at_key + "manifest", Imf::StringAttribute(manifest));
  };
  describe("f834d0a", "ViewLayer.CryptoObject",
           c.object_manifest.empty() ? crypto_manifest(kCryptoObjects, 5)
                                     : c.object_manifest);
  describe("a5e1c3b", "ViewLayer.CryptoMaterial",
           crypto_manifest(kCryptoMaterials, 3));
  Imf::FrameBuffer buffer;
  for (const auto& [name, values] : planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(
        name,
        Imf::Slice(Imf::FLOAT,
                   reinterpret_cast<char*>(const_cast<float*>(values.data())),
                   sizeof(float), sizeof(float) * r.width));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(r.height);
}

}  // namespace lumenrake::cli::testing

// Passes converted on their way to the host (the unclamped colour's shared
// exponent, object IDs, background colour), through the built tool: the
// same values give the same output whether the file holds them in scanline
// chunks, in tiles that end inside the window, or in parts of their own.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/tiny_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

constexpr int kW = 53, kH = 37;

using Planes = std::map<std::string, std::vector<float>>;

// Colour of every kind of value (above 1, negative, not a number,
// infinite, tiny) and IDs, varying across and down.
Planes scene() {
  Planes p;
  for (const char* n : {"R", "G", "B", "id"}) p[n].resize(std::size_t{kW} * kH);
  const float odd[] = {-1.0f, std::nanf(""), INFINITY, 1e-30f, 70000.0f};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = std::size_t(y) * kW + x;
      p["R"][i] = 3.0f * x / kW;
      p["G"][i] = (i % 13 == 0) ? odd[i % 5] : 0.5f * y / kH;
      p["B"][i] = float(x ^ y) / 16.0f;
      p["id"][i] = float((x / 7 + y / 5) % 9);
    }
  }
  return p;
}

void write_tiled(const std::string& path, const Planes& planes) {
  Imf::Header header(kW, kH);
  header.setTileDescription(Imf::TileDescription(16, 8, Imf::ONE_LEVEL));
  Imf::FrameBuffer fb;
  for (const auto& [name, values] : planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    fb.insert(
        name,
        Imf::Slice(Imf::FLOAT,
                   reinterpret_cast<char*>(const_cast<float*>(values.data())),
                   sizeof(float), sizeof(float) * kW));
  }
  Imf::TiledOutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
}

// Red in one part, green, blue and the IDs in another.
void write_parts(const std::string& path, const Planes& planes) {
  const std::vector<std::vector<std::string>> parts = {{"R"}, {"G", "B", "id"}};
  std::vector<Imf::Header> headers;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Imf::Header header(kW, kH);
    header.setName(p == 0 ? "a" : "b");
    header.setType(Imf::SCANLINEIMAGE);
    for (const std::string& name : parts[p])
      header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    headers.push_back(header);
  }
  Imf::MultiPartOutputFile out(path.c_str(), headers.data(),
                               static_cast<int>(headers.size()));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Imf::FrameBuffer fb;
    for (const std::string& name : parts[p]) {
      fb.insert(name, Imf::Slice(Imf::FLOAT,
                                 reinterpret_cast<char*>(const_cast<float*>(
                                     planes.at(name).data())),
                                 sizeof(float), sizeof(float) * kW));
    }
    Imf::OutputPart part(out, static_cast<int>(p));
    part.setFrameBuffer(fb);
    part.writePixels(kH);
  }
}

class ConvertedPasses : public testing::ToolDirTest {
 protected:
  std::string bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ConvertedPasses, AreTheSameFromChunksTilesAndParts) {
  const Planes planes = scene();
  testing::write_tiny_exr(path("scan.exr"), kW, kH, planes);
  write_tiled(path("tiled.exr"), planes);
  write_parts(path("parts.exr"), planes);
  struct Channel {
    const char* name;
    const char* plain_map;  // the --map for the one-part files
    const char* parts_map;  // and for the file of two parts
  } channels[] = {
      {"unclamped", "unclamped=R,G,B", "unclamped=a.R,b.G,b.B"},
      {"background", "background=R,G,B", "background=a.R,b.G,b.B"},
      {"object-id", "object-id=id", "object-id=b.id"},
  };
  for (const Channel& c : channels) {
    std::string reference;
    for (const char* file : {"scan", "tiled", "parts"}) {
      const bool parts = std::string(file) == "parts";
      const ToolRun r = run({"render", path(std::string(file) + ".exr"), "-c",
                             c.name, "--map", parts ? c.parts_map : c.plain_map,
                             "--bits", "16", "-q", "-o", path("out.png")});
      ASSERT_EQ(r.code, 0) << c.name << ", " << file << ": " << r.err;
      const std::string out = bytes("out.png");
      ASSERT_FALSE(out.empty()) << c.name << ", " << file;
      if (reference.empty()) {
        reference = out;
      } else {
        EXPECT_EQ(out, reference) << c.name << ", " << file;
      }
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli

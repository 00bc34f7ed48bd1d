// B44 and B44A parts through the built binary: OpenEXR 3.1's core decoder
// reads parts of several float and uint channels, and parts of three half
// channels 37 pixels wide, wrong (and crashes on some of the second kind),
// so every command refuses their channels with one line naming the
// compression before anything is decoded, and never prints their values;
// the other parts of a file still read.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>
#include <half.h>

#include <cstdio>
#include <sstream>

#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

// 37 x 70: not a multiple of B44's 4 x 4 blocks, and three chunks of 32
// rows.
constexpr int kWidth = 37, kHeight = 70;

// Values that every channel type holds exactly, different in every pixel
// and channel.
float float_at(int channel, int x, int y) {
  return 1000.0f * float(channel) + 0.25f * float(y * kWidth + x);
}
unsigned uint_at(int x, int y) {
  return 70000u + unsigned(y * kWidth + x);
}
// Half values flat over each 4 x 4 block, which B44 keeps exactly.
float half_at(int channel, int x, int y) {
  return 0.5f * float(channel + 1) + float((x / 4 + y / 4) % 8);
}

struct Layout {
  Imf::Compression compression;
  bool tiled;
  const char* name;
};

void PrintTo(const Layout& layout, std::ostream* os) {
  *os << layout.name;
}

// Float depth and normals with a uint object ID, or half UV and coverage.
void write_b44(const std::string& path, const Layout& layout, bool halves) {
  Imf::Header header(kWidth, kHeight);
  header.compression() = layout.compression;
  if (layout.tiled) header.setTileDescription(Imf::TileDescription(16, 16));
  const char* floats[] = {"Z", "N.X", "N.Y", "N.Z"};
  const char* half_names[] = {"U", "V", "A"};
  const std::size_t pixels = std::size_t(kWidth) * kHeight;
  std::vector<std::vector<float>> f(4, std::vector<float>(pixels));
  std::vector<std::vector<half>> h(3, std::vector<half>(pixels));
  std::vector<unsigned> ids(pixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = std::size_t(y) * kWidth + x;
      for (int c = 0; c < 4; ++c) f[c][i] = float_at(c, x, y);
      for (int c = 0; c < 3; ++c) h[c][i] = half(half_at(c, x, y));
      ids[i] = uint_at(x, y);
    }
  }
  Imf::FrameBuffer buffer;
  if (halves) {
    for (int c = 0; c < 3; ++c) {
      header.channels().insert(half_names[c], Imf::Channel(Imf::HALF));
      buffer.insert(half_names[c],
                    Imf::Slice(Imf::HALF, reinterpret_cast<char*>(h[c].data()),
                               2, 2 * kWidth));
    }
  } else {
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(floats[c], Imf::Channel(Imf::FLOAT));
      buffer.insert(floats[c],
                    Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(f[c].data()),
                               4, 4 * kWidth));
    }
    header.channels().insert("objectid", Imf::Channel(Imf::UINT));
    buffer.insert("objectid",
                  Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids.data()), 4,
                             4 * kWidth));
  }
  if (layout.tiled) {
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(kHeight);
  }
}

std::string g9(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

const Layout kLayouts[] = {
    {Imf::B44_COMPRESSION, false, "B44"},
    {Imf::B44A_COMPRESSION, false, "B44A"},
    {Imf::B44_COMPRESSION, true, "B44Tiled"},
};

class B44 : public testing::ToolDirTest,
            public ::testing::WithParamInterface<Layout> {};

TEST_P(B44, EveryCommandRefusesTheChannelsNamingTheCompression) {
  const std::string name =
      GetParam().compression == Imf::B44A_COMPRESSION ? "B44A" : "B44";
  for (const bool halves : {false, true}) {
    write_b44(path("b44.exr"), GetParam(), halves);
    const std::string first = halves ? "A" : "N.X";
    const std::vector<std::vector<std::string>> runs = {
        {"render", path("b44.exr"), "-c", halves ? "uv" : "depth", "-o",
         path("out.png")},
        {"render", path("b44.exr"), "-c", halves ? "coverage" : "normals", "-o",
         path("out.exr")},
        {"probe", path("b44.exr"), "--at", "5,3", "-c", "all", "--raw"},
        {"sheet", path("b44.exr"), "-o", path("out.png")},
    };
    for (const std::vector<std::string>& args : runs) {
      const ToolRun r = run(args);
      EXPECT_EQ(r.code, 1) << args[0] << " " << args[3] << r.err;
      EXPECT_EQ(r.out, "") << args[0];
      const std::string line = "lumenrake: " + path("b44.exr") + ": channel \"";
      EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("\": " + name + " compression, which OpenEXR 3.1"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(" decodes wrong (save the passes with ZIP, PIZ or "
                           "another compression)\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_FALSE(std::filesystem::exists(path("out.png")));
      EXPECT_FALSE(std::filesystem::exists(path("out.exr")));
    }
    // channels lists them without reading a pixel.
    const ToolRun r = run({"channels", path("b44.exr")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(, B44, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return p.param.name; });

// A B44 part beside a ZIP part: the ZIP part's passes read, the B44 part's
// are refused only when asked for.
TEST(B44Parts, TheOtherPartsOfTheFileStillRead) {
  const std::string dir = ::testing::TempDir() + "b44_parts";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/parts.exr";
  std::vector<Imf::Header> headers(2, Imf::Header(kWidth, kHeight));
  headers[0].setName("zip");
  headers[0].compression() = Imf::ZIP_COMPRESSION;
  headers[0].channels().insert("Z", Imf::Channel(Imf::FLOAT));
  headers[1].setName("b44");
  headers[1].compression() = Imf::B44_COMPRESSION;
  headers[1].channels().insert("N.X", Imf::Channel(Imf::FLOAT));
  headers[1].channels().insert("N.Y", Imf::Channel(Imf::FLOAT));
  headers[1].channels().insert("N.Z", Imf::Channel(Imf::FLOAT));
  for (Imf::Header& h : headers) h.setType(Imf::SCANLINEIMAGE);
  std::vector<float> plane(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      plane[std::size_t(y) * kWidth + x] = float_at(0, x, y);
  }
  {
    Imf::MultiPartOutputFile out(file.c_str(), headers.data(), 2);
    for (int p = 0; p < 2; ++p) {
      Imf::OutputPart part(out, p);
      Imf::FrameBuffer buffer;
      for (auto c = headers[p].channels().begin();
           c != headers[p].channels().end(); ++c) {
        buffer.insert(
            c.name(),
            Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()), 4,
                       4 * kWidth));
      }
      part.setFrameBuffer(buffer);
      part.writePixels(kHeight);
    }
  }
  const ToolRun depth = testing::run_tool(
      {"probe", file, "--at", "5,3", "--map", "depth=zip.Z", "--raw"}, dir);
  EXPECT_EQ(depth.code, 0) << depth.err;
  EXPECT_NE(depth.out.find("raw zip.Z " + g9(float_at(0, 5, 3)) + "\n"),
            std::string::npos)
      << depth.out;
  const ToolRun normals =
      testing::run_tool({"probe", file, "--at", "5,3", "-c", "normals", "--map",
                         "normals=b44.N.X,b44.N.Y,b44.N.Z"},
                        dir);
  EXPECT_EQ(normals.code, 1);
  EXPECT_NE(normals.err.find("channel \"b44.N.X\": B44 compression"),
            std::string::npos)
      << normals.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumenrake::cli

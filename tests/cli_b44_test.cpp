// B44 and B44A parts through the built binary: parts of several float and
// uint channels and parts of three half channels 37 pixels wide (both of
// which OpenEXR 3.1's core decoder gets wrong, and some of the second kind
// crash it) read back the values written, scanline and tiled, whole and
// one row at a time.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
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

// probe reads the one row it clicks: each point's raw values are the
// file's own.
TEST_P(B44, ProbedRowsHoldTheValuesWritten) {
  const std::pair<int, int> points[] = {{0, 0},   {36, 0},  {5, 3}, {17, 31},
                                        {18, 32}, {36, 69}, {3, 64}};
  for (const bool halves : {false, true}) {
    write_b44(path("b44.exr"), GetParam(), halves);
    std::vector<std::string> args{"probe", path("b44.exr"), "-c", "all",
                                  "--raw"};
    for (const auto& [x, y] : points) {
      args.push_back("--at");
      args.push_back(std::to_string(x) + "," + std::to_string(y));
    }
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> raw;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("raw ", 0) == 0) raw.push_back(line);
    }
    // Each channel in popup order, each point in turn: depth, object-id,
    // normals; or uv, coverage.
    const std::size_t n = std::size(points);
    ASSERT_EQ(raw.size(), (halves ? 2 : 3) * n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto [x, y] = points[i];
      if (halves) {
        EXPECT_EQ(raw[i], "raw U " + g9(half_at(0, x, y)) + ", V " +
                              g9(half_at(1, x, y)));
        EXPECT_EQ(raw[n + i], "raw A " + g9(half_at(2, x, y)));
        continue;
      }
      EXPECT_EQ(raw[i], "raw Z " + g9(float_at(0, x, y)));
      EXPECT_EQ(raw[n + i], "raw objectid " + g9(float(uint_at(x, y))));
      EXPECT_EQ(raw[2 * n + i], "raw N.X " + g9(float_at(1, x, y)) + ", N.Y " +
                                    g9(float_at(2, x, y)) + ", N.Z " +
                                    g9(float_at(3, x, y)));
    }
  }
}

// render decodes the whole layer: depth through black 0 and white 1,
// unclamped, is the file's depth in every pixel.
TEST_P(B44, RenderedLayerHoldsTheValuesWritten) {
  write_b44(path("b44.exr"), GetParam(), false);
  const ToolRun r =
      run({"render", path("b44.exr"), "-c", "depth", "--black", "0", "--white",
           "1", "--no-clamp", "-o", path("z.exr")});
  ASSERT_EQ(r.code, 0) << r.err;
  Imf::InputFile file(path("z.exr").c_str());
  std::vector<float> red(std::size_t(kWidth) * kHeight);
  Imf::FrameBuffer buffer;
  buffer.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(red.data()),
                                4, 4 * kWidth));
  file.setFrameBuffer(buffer);
  file.readPixels(0, kHeight - 1);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      wrong += red[std::size_t(y) * kWidth + x] != float_at(0, x, y);
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(, B44, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return p.param.name; });

// A damaged B44 file is one line naming the rows, never values.
TEST(B44Damage, ATruncatedPartNamesTheRows) {
  const std::string dir = ::testing::TempDir() + "b44_damage";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/cut.exr";
  write_b44(file, kLayouts[0], false);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 200);
  const ToolRun r = testing::run_tool(
      {"render", file, "-c", "depth", "-o", dir + "/z.png"}, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("lumenrake: " + file + ": rows ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("cannot be decoded"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/z.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumenrake::cli

/*
 * Checks image reading and writing by round trips through real files. Reader tests build EXR files
 * with OpenEXR itself or with the support helpers, then read them through read_exr_info, read_exr
 * or an opened ExrFile. Writer tests fill a RenderedImage by hand, write it, and read it back with
 * a PNG reader, zlib or read_exr. A RenderedImage holds its four components as alpha, red, green,
 * blue, with full value 255 at 8 bits, 32768 at 16 bits and 1.0 at 32 bits. The last two tests
 * need no files: they check the layout of the contact sheet and the clipping of label text in
 * memory.
 */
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
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "diagnostics/core_count.h"
#include "diagnostics/errors.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "picture/contact_sheet.h"
#include "picture/label_font.h"
#include "support/exr_fixtures.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::write_typed_exr;

// Gives each test an empty folder of its own, so a test can check that a writer left exactly the
// files it should and nothing else.
class ImageIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("lumenrake_cli_io_" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder's name can be the same from one run to the next, so whatever an interrupted run
    // left there goes first; otherwise stale files would upset the checks on files().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The directory iterator gives no fixed order, so callers compare only the number of entries.
  // Subfolders are listed too.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.push_back(entry.path().filename().string());
    }
    return out;
  }
  fs::path dir_;
};

TEST_F(ImageIo, ReadsEveryPixelTypeOverTheDataWindow) {
  const std::string file = path("typed.exr");
  write_typed_exr(file);

  const ExrInfo info = read_exr_info(file);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 2);
  ASSERT_EQ(info.channels.size(), 3u);
  // Channels come in the file's order, which sorts names by byte value: capitals before small
  // letters, hence N.X, Z, objectid.
  EXPECT_EQ(info.channels[0].name, "N.X");
  EXPECT_EQ(info.channels[0].pixel_type, "float");
  EXPECT_EQ(info.channels[1].pixel_type, "half");
  EXPECT_EQ(info.channels[2].pixel_type, "uint");

  // Asked for in an order other than the file's, to show that the order of the request does not
  // change channel_names or which plane a name finds.
  const std::vector<std::string> wanted{"Z", "objectid", "N.X"};
  const PassImage image = read_exr(file, wanted);
  EXPECT_EQ(image.channel_names,
            (std::vector<std::string>{"N.X", "Z", "objectid"}));
  // Every expected value is exact in a float, the largest being the id 5000, so the planes can be
  // compared without a tolerance even after the uint channel is converted.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(image.plane("Z")[i], 0.5f * i);
    EXPECT_EQ(image.plane("N.X")[i], -1.0f + 0.25f * i);
    EXPECT_EQ(image.plane("objectid")[i], 1000.0f * i);
  }
}

// Each channel read alone, the others of other pixel types skipped.
TEST_F(ImageIo, ReadsOneChannelOfAPartOfMixedPixelTypes) {
  const std::string file = path("typed.exr");
  write_typed_exr(file);
  const ExrFile opened(file);
  for (const char* name : {"Z", "N.X", "objectid"}) {
    // No channel of the file holds -7, so a pixel the read fails to write shows as a mismatch.
    std::vector<float> plane(6, -7.0f);
    // A target is a channel name, the address of its first pixel, and the steps in bytes from
    // pixel to pixel and from row to row: here 4 and 12 for rows of three floats.
    const ExrTarget target{name, reinterpret_cast<std::uint8_t*>(plane.data()),
                           sizeof(float), 3 * sizeof(float)};
    opened.read(std::span(&target, 1), 0, 2);
    for (int i = 0; i < 6; ++i) {
      const float expected = std::string(name) == "Z"     ? 0.5f * i
                             : std::string(name) == "N.X" ? -1.0f + 0.25f * i
                                                          : 1000.0f * i;
      EXPECT_EQ(plane[i], expected) << name << " " << i;
    }
  }
}

TEST_F(ImageIo, NamesPartsOfMultiPartFiles) {
  const std::string file = path("parts.exr");
  std::vector<Imf::Header> headers;
  for (const char* name : {"beauty", "aux"}) {
    Imf::Header h(2, 1);
    // OpenEXR requires each part of a multi-part file to have a type and a name of its own; the
    // name becomes the prefix in "aux.Z".
    h.setName(name);
    h.setType(Imf::SCANLINEIMAGE);
    h.channels().insert(std::string(name) == "aux" ? "Z" : "R",
                        Imf::Channel(Imf::FLOAT));
    headers.push_back(h);
  }
  {
    // The inner scope ends before the file is read, because the destructor of the output file
    // completes it by writing the final chunk offsets.
    Imf::MultiPartOutputFile out(file.c_str(), headers.data(), 2);
    for (int p = 0; p < 2; ++p) {
      // The parts differ in content: beauty.R holds 1, 2 and aux.Z holds 2, 3, so reading the
      // wrong part cannot pass.
      float values[2] = {1.0f + p, 2.0f + p};
      Imf::FrameBuffer fb;
      fb.insert(p == 0 ? "R" : "Z",
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values),
                           sizeof(float), 2 * sizeof(float)));
      Imf::OutputPart part(out, p);
      part.setFrameBuffer(fb);
      part.writePixels(1);
    }
  }
  const PassImage image = read_exr(file, std::vector<std::string>{"aux.Z"});
  // channel_names lists the channels of all parts, though only aux.Z was asked for.
  EXPECT_EQ(image.channel_names,
            (std::vector<std::string>{"beauty.R", "aux.Z"}));
  EXPECT_EQ(image.plane("aux.Z"), (std::vector<float>{2.0f, 3.0f}));
}

TEST_F(ImageIo, InputErrorsNameTheFile) {
  const std::string missing = path("missing.exr");
  const std::string junk = path("junk.exr");
  std::ofstream(junk) << "not an image";
  const std::string typed = path("typed.exr");
  write_typed_exr(typed);
  struct Case {
    std::string file;
    std::vector<std::string> wanted;
    std::string message_start;
  } cases[] = {
      {missing, {}, missing + ": no such file"},
      {junk, {}, junk + ": not a readable OpenEXR file"},
      {dir_.string(), {}, dir_.string() + ": is a directory"},
      {typed, {"Y"}, typed + ": no channel \"Y\""},
  };
  // Only InputError is caught, so an exception of another type escaping from OpenEXR or the file
  // system fails the test.
  for (const Case& c : cases) {
    try {
      read_exr(c.file, c.wanted);
      ADD_FAILURE() << c.file;
    } catch (const InputError& e) {
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // rest of the message is free to vary.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u)
          << e.what();
    }
  }
}

// Tiles of 2 x 2 over a 5 x 3 window away from the origin, read whole and
// one row at a time (a chunk reaching outside the rows read).
TEST_F(ImageIo, ReadsTiledFilesWholeAndByRow) {
  const std::string file = path("tiled.exr");
  testing::write_tiled_exr(file);
  const PassImage whole = read_exr(file, std::vector<std::string>{"Z"});
  ASSERT_EQ(whole.width, 5);
  ASSERT_EQ(whole.height, 3);
  // The window makes three tiles across and two down, with the last column one pixel wide and the
  // last row of tiles one pixel high, so cut-off tiles are covered as well.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(whole.plane("Z")[i], float(i));

  const ExrFile opened(file);
  for (int row = 0; row < 3; ++row) {
    std::vector<float> line(5, -1.0f);
    // The target address is that of the first row read, not of row 0 of the image. For row 1 the
    // buffer still starts at line[0] and must receive 5 to 9, although the tile decoded for it
    // also covers row 0.
    const ExrTarget target{"Z", reinterpret_cast<std::uint8_t*>(line.data()),
                           sizeof(float), 5 * sizeof(float)};
    opened.read(std::span(&target, 1), row, 1);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(line[x], float(row * 5 + x)) << row;
  }
}

// The decoding threads are the read's own: a tiled file read on one, two
// and eight threads gives the same pixels, and the bytes the threads hold
// grow with the threads asked for, up to one per chunk.
TEST_F(ImageIo, EachReadDecodesOnTheThreadsItAsksFor) {
  const std::string file = path("tiles.exr");
  // The upper corner of a Box2i is inclusive, so this is 8 x 6 pixels, which tiles of 4 x 2 divide
  // into two across and three down.
  const Imath::Box2i window({0, 0}, {7, 5});
  Imf::Header header(window, window);
  header.setTileDescription(Imf::TileDescription(4, 2, Imf::ONE_LEVEL));
  header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
  std::vector<float> z(48);
  for (int i = 0; i < 48; ++i) z[i] = float(i) * 0.5f;
  {
    Imf::FrameBuffer fb;
    fb.insert("Z", Imf::Slice::Make(Imf::FLOAT, z.data(), window));
    Imf::TiledOutputFile out(file.c_str(), header);
    out.setFrameBuffer(fb);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  }
  const ExrFile opened(file);
  const std::vector<std::string> names{"Z"};
  // The arguments after the names are the first row, the number of rows and the threads. The
  // one-thread figure is the unit for the checks below, so it must not be zero or they would hold
  // trivially.
  const std::uint64_t one = opened.decode_bytes(names, 0, 6, 1);
  EXPECT_GT(one, 0u);
  EXPECT_EQ(opened.decode_bytes(names, 0, 6, 2), 2 * one);
  // Six tiles: no more threads than chunks.
  EXPECT_EQ(opened.decode_bytes(names, 0, 6, 8), 6 * one);
  for (const int threads : {1, 2, 8}) {
    EXPECT_EQ(read_exr(opened, names, threads).plane("Z"), z) << threads;
  }
}

// A renderer replacing a frame while the tool reads it: the file is
// renamed over, or rewritten in place with a larger window, between the
// opening and the decoding. The pixels come from the opened file, at the
// size its header gave, or the read fails cleanly.
TEST_F(ImageIo, AFileSwappedAfterOpeningChangesNothing) {
  const std::string file = path("frame.exr");
  const std::string next = path("next.exr");
  auto write_frame = [](const std::string& to, int w, int h, float value) {
    testing::write_tiny_exr(
        to, w, h,
        {{"Z", std::vector<float>(static_cast<std::size_t>(w) * h, value)}});
  };
  // After a rename the open file still refers to the old data, so the read must succeed with the
  // old pixels. After a rewrite in place the opened file itself has changed, so the read must
  // throw.
  for (const bool in_place : {false, true}) {
    write_frame(file, 4, 3, 1.0f);
    const ExrFile opened(file);
    write_frame(next, 64, 48, 2.0f);
    if (in_place) {
      // Both streams are temporaries that close at the end of this statement, so all the new bytes
      // are in the file before the read starts.
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          << std::ifstream(next, std::ios::binary).rdbuf();
    } else {
      fs::rename(next, file);
    }
    // Room for the 4 x 3 pixels of the first header only: a read that took its size from the new
    // 64 x 48 frame would run past the end.
    std::vector<float> plane(12, -1.0f);
    const ExrTarget target{"Z", reinterpret_cast<std::uint8_t*>(plane.data()),
                           sizeof(float), 4 * sizeof(float)};
    try {
      opened.read(std::span(&target, 1), 0, 3);
      // Reached only when the read did not throw, which is right for the renamed file alone; the
      // catch below checks the opposite case.
      EXPECT_FALSE(in_place) << "read the rewritten bytes as the old file";
      EXPECT_EQ(plane, std::vector<float>(12, 1.0f));
    } catch (const InputError& e) {
      EXPECT_TRUE(in_place) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(file + ": ", 0), 0u) << e.what();
    }
  }
}

// Builds an image of one row at 8 bits, one pixel for each triple, with full alpha put in front of
// the colour.
RenderedImage image8(std::vector<std::array<std::uint8_t, 3>> rgb) {
  RenderedImage im;
  im.allocate(static_cast<int>(rgb.size()), 1, 8);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const std::uint8_t px[4] = {255, rgb[i][0], rgb[i][1], rgb[i][2]};
    std::memcpy(im.data.data() + 4 * i, px, 4);
  }
  return im;
}

// The writer chooses the colour type from the pixels: equal red, green and blue throughout give
// one sample per pixel, and a single coloured pixel makes the whole file RGB. Alpha is not written
// in either case.
TEST_F(ImageIo, WritesGreyPngWhenChannelsAgreeAndRgbOtherwise) {
  write_png(path("grey.png"),
            image8({{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}));
  const testing::PngRead grey = testing::read_png(path("grey.png"));
  EXPECT_EQ(grey.color_type, testing::kGrey);
  EXPECT_EQ(grey.bytes, (std::vector<std::uint8_t>{0, 128, 255}));

  write_png(path("rgb.png"), image8({{0, 0, 0}, {1, 2, 3}}));
  const testing::PngRead rgb = testing::read_png(path("rgb.png"));
  EXPECT_EQ(rgb.color_type, testing::kRgb);
  EXPECT_EQ(rgb.bytes, (std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(files().size(), 2u);  // no temporary file left behind
}

TEST_F(ImageIo, Scales16BitFullValueToPngFull) {
  RenderedImage im;
  im.allocate(3, 1, 16);
  // Three opaque grey pixels of 0, half and full value, alpha first.
  const std::uint16_t px[12] = {32768, 0,     0,     0,     32768, 16384,
                                16384, 16384, 32768, 32768, 32768, 32768};
  std::memcpy(im.data.data(), px, sizeof px);
  write_png(path("deep.png"), im);
  const testing::PngRead read = testing::read_png(path("deep.png"));
  EXPECT_EQ(read.bits, 16);
  EXPECT_EQ(read.color_type, testing::kGrey);
  // The simplified reader gives linear 16-bit samples in host order.
  std::vector<std::uint16_t> values(3);
  std::memcpy(values.data(), read.bytes.data(), 6);
  EXPECT_EQ(values[0], 0);
  // Half value scales to 16384 * 65535 / 32768 = 32767.5, between two samples, so either neighbour
  // is accepted.
  EXPECT_NEAR(values[1], 32768, 1);
  EXPECT_EQ(values[2], 65535);
}

// The IDAT chunks of a PNG file joined: the zlib stream of its rows.
std::vector<std::uint8_t> idat_stream(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> out;
  // Chunks begin after the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte checksum, so a chunk takes 12 bytes more than its length; the empty IEND
  // chunk moves the position by 12 to the end of the file.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = std::size_t(bytes[at]) << 24 |
                               std::size_t(bytes[at + 1]) << 16 |
                               std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
      out.insert(out.end(), bytes.begin() + at + 8,
                 bytes.begin() + at + 8 + length);
    }
    at += length + 12;
  }
  return out;
}

// Enough rows for several bands on several threads, each row different, so
// that a band joined wrongly (its filter's row above, its flush, the
// combined checksum) shows in the samples or in zlib's own check.
TEST_F(ImageIo, PngBandsEncodedInParallelJoinIntoOneStream) {
  constexpr int kW = 7, kH = 333;
  for (const int bits : {8, 16}) {
    for (const bool grey : {true, false}) {
      RenderedImage im;
      im.allocate(kW, kH, bits);
      std::vector<int> expected;
      const int full = bits == 8 ? 255 : 32768;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          // Starts at 1 because component 0 is alpha, which does not reach the PNG.
          for (int c = 1; c < 4; ++c) {
            // The remainder is taken by full + 1 so that full value itself can occur. For example,
            // y 1, x 2, c 1 in colour at 8 bits gives (37 + 22 + 101) * 13 = 2080, and 2080 % 256
            // = 32. In grey the term in c is dropped, which makes the three colours equal.
            const int v =
                ((y * 37 + x * 11 + (grey ? 0 : c * 101)) * 13) % (full + 1);
            std::uint8_t* p = im.data.data() +
                              (std::size_t(y) * kW + x) * 4 * (bits / 8) +
                              c * (bits / 8);
            if (bits == 8) {
              *p = std::uint8_t(v);
            } else {
              const std::uint16_t v16 = std::uint16_t(v);
              std::memcpy(p, &v16, 2);
            }
            // A grey file has one sample per pixel, so only the first colour is expected back.
            if (grey && c > 1) continue;
            // Scales 0..32768 to 0..65535, adding half the divisor to round to nearest: 16384
            // becomes 32768 and 32768 becomes 65535. The largest intermediate, 2147467264, still
            // fits a 32-bit int.
            expected.push_back(bits == 8 ? v : (v * 65535 + 16384) / 32768);
          }
        }
      }
      const std::string file = path("bands.png");
      write_png(file, im, 4);
      const testing::PngRead read = testing::read_png(file);
      EXPECT_EQ(read.color_type, grey ? testing::kGrey : testing::kRgb);
      std::vector<int> samples;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          for (int c = 0; c < (grey ? 1 : 3); ++c) {
            samples.push_back(read.sample(x, y, c));
          }
        }
      }
      EXPECT_EQ(samples, expected) << bits << " bits, grey " << grey;
      const std::vector<std::uint8_t> stream = idat_stream(file);
      // Each PNG row starts with a filter byte before its samples, so a 16-bit RGB row takes 1 + 7
      // * 3 * 2 = 43 bytes and the image 14319.
      uLongf size = uLongf(kH) * (1 + kW * (grey ? 1 : 3) * (bits / 8));
      std::vector<std::uint8_t> rows(size);
      // uncompress returns Z_OK only if the stream is complete, its Adler-32 matches and the
      // output fits the buffer, so a band too many or a wrongly combined checksum fails here even
      // if the PNG reader accepted the file.
      EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()),
                Z_OK)
          << bits << " bits, grey " << grey;
    }
  }
}

TEST_F(ImageIo, FailedWritesLeaveNoFile) {
  const RenderedImage im = image8({{1, 2, 3}});
  const std::string in_missing_dir = path("nowhere/out.png");
  EXPECT_THROW(write_png(in_missing_dir, im), InputError);
  EXPECT_THROW(write_exr(path("nowhere/out.exr"), im), InputError);
  RenderedImage deep = im;
  // Only the depth changes; the buffer still holds one 8-bit pixel of four bytes. The PNG writer
  // must refuse the depth itself.
  deep.bits = 32;
  EXPECT_THROW(write_png(path("float.png"), deep), InputError);
  // Covers all three failures at once, and a folder named nowhere would be listed too, so the
  // writers must not create a missing folder.
  EXPECT_TRUE(files().empty());
}

TEST_F(ImageIo, WritesFloatRgbaExr) {
  RenderedImage im;
  im.allocate(2, 1, 32);
  // Includes a negative value and one above 1, which must come back unclamped.
  const float px[8] = {1.0f, 0.25f, -0.5f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  std::memcpy(im.data.data(), px, sizeof px);
  write_exr(path("out.exr"), im);
  const PassImage back =
      read_exr(path("out.exr"), std::vector<std::string>{"R", "G", "B", "A"});
  EXPECT_EQ(back.plane("R"), (std::vector<float>{0.25f, 0.0f}));
  EXPECT_EQ(back.plane("G"), (std::vector<float>{-0.5f, 0.0f}));
  EXPECT_EQ(back.plane("B"), (std::vector<float>{2.0f, 0.0f}));
  EXPECT_EQ(back.plane("A"), (std::vector<float>{1.0f, 1.0f}));
}

// The threads of this process, as the system counts them.
int process_threads() {
  // Linux only: elsewhere the file does not open and the result is -1, which the caller's
  // ASSERT_GT turns into a failure. The count follows the 8 characters of "Threads:", and stoi
  // skips the white space between.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// OpenEXR's pool starts its threads as files need them: a file of one
// block of 16 rows is compressed on the writing thread, a taller one on
// the pool, with no more threads than blocks. (The first file of several
// blocks this process writes: the pool keeps its threads.)
TEST_F(ImageIo, ExrWritesStartThreadsOnlyForFilesOfSeveralBlocks) {
  auto image = [](int height) {
    RenderedImage im;
    im.allocate(3, height, 32);
    std::vector<float> px(static_cast<std::size_t>(3) * height * 4);
    // Multiples of one eighth up to 96 / 8 = 12 are exact in binary, so the pixels can be compared
    // for equality after the round trip.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = float(i % 97) / 8;
    std::memcpy(im.data.data(), px.data(), px.size() * sizeof(float));
    return std::make_pair(im, px);
  };
  auto reds = [](const std::vector<float>& px) {
    std::vector<float> r;
    // Red is component 1 of each group of four.
    for (std::size_t i = 1; i < px.size(); i += 4) r.push_back(px[i]);
    return r;
  };
  const int before = process_threads();
  ASSERT_GT(before, 0);
  const auto [one_block, one_px] = image(16);
  // The single block must be written first: once the tall file has started the pool, its threads
  // stay and the count could no longer show that this write started none.
  write_exr(path("one.exr"), one_block);
  EXPECT_EQ(process_threads(), before);
  const auto [tall, tall_px] = image(64);
  write_exr(path("tall.exr"), tall);
  // On one core no growth of the pool is demanded. Otherwise the 64 rows make four blocks of 16,
  // which together with the core count caps the new threads at the smaller of the two.
  if (core_count() > 1) {
    EXPECT_GT(process_threads(), before);
    EXPECT_LE(process_threads(), before + std::min(core_count(), 4));
  }
  EXPECT_EQ(read_exr(path("one.exr"), std::vector<std::string>{"R"}).plane("R"),
            reds(one_px));
  EXPECT_EQ(
      read_exr(path("tall.exr"), std::vector<std::string>{"R"}).plane("R"),
      reds(tall_px));
}

TEST_F(ImageIo, WritesAGreyRenderAsOneYChannel) {
  for (const int bits : {8, 32}) {
    RenderedImage im;
    im.allocate(2, 1, bits);
    const float full = bits == 8 ? 255.0f : 1.0f;
    // Both depths stand for the same grey: 51 / 255 is one fifth, and the float nearest to it is
    // 0.2f, so one expected value serves both passes.
    const float values[2] = {0.0f, bits == 8 ? 51.0f : 0.2f};
    for (int x = 0; x < 2; ++x) {
      for (int c = 0; c < 4; ++c) {
        const float v = c == 0 ? full : values[x];
        // Component c of pixel x sits at (4 * x + c) times the bytes per component: for x 1, c 2
        // at 32 bits, byte 24.
        std::uint8_t* p = im.data.data() + (4 * x + c) * (bits / 8);
        if (bits == 8) {
          *p = std::uint8_t(v);
        } else {
          std::memcpy(p, &v, sizeof v);
        }
      }
    }
    ExrForm form;
    form.grey = true;
    write_exr(path("grey.exr"), im, form);
    const ExrInfo info = read_exr_info(path("grey.exr"));
    ASSERT_EQ(info.channels.size(), 1u) << bits;
    EXPECT_EQ(info.channels[0].name, "Y");
    const PassImage back =
        read_exr(path("grey.exr"), std::vector<std::string>{"Y"});
    // Exact equality also shows that Y is stored as a full float, since a half cannot hold 0.2f.
    EXPECT_EQ(back.plane("Y"), (std::vector<float>{0.0f, 0.2f})) << bits;
  }
}

TEST(ContactSheet, LaysEightRendersOutInTwoRowsOfFour) {
  std::vector<SheetTile> renders;
  for (std::uint8_t n = 0; n < 8; ++n) {
    RenderedImage r;
    r.allocate(4, 2, 8);
    for (std::size_t i = 0; i < r.data.size(); i += 4) {
      r.data[i] = 255;
      // The tiles get greys of 10 to 80, each different, so a tile in the wrong cell is noticed.
      r.data[i + 1] = r.data[i + 2] = r.data[i + 3] =
          std::uint8_t(10 * (n + 1));
    }
    renders.push_back({r, {"a caption"}});
  }
  // Without a font the captions take no room.
  const RenderedImage sheet = make_contact_sheet(renders, 2, nullptr);
  // The second argument of make_contact_sheet halves each 4 x 2 render to 2 x 1. Four columns need
  // five gaps, counting the outer edges, and two rows need three.
  EXPECT_EQ(sheet.width, 4 * 2 + 5 * kSheetGap);
  EXPECT_EQ(sheet.height, 2 * 1 + 3 * kSheetGap);
  for (int n = 0; n < 8; ++n) {
    // Finds the top left pixel of tile n, filling row by row: tile 5 is in column 1 of row 1 and
    // must show 60.
    const int x = kSheetGap + (n % 4) * (2 + kSheetGap);
    const int y = kSheetGap + (n / 4) * (1 + kSheetGap);
    EXPECT_EQ(sheet.component(x, y, 1), 10 * (n + 1)) << n;
  }
}

TEST(LabelFont, DrawsClippedToTheImageAndSurvivesBrokenText) {
  const LabelFont font(14);
  // A line is taller than the 10 rows of the image below, so the text cannot fit and the clipping
  // is put to use.
  EXPECT_GT(font.line_height(), 10);
  EXPECT_GT(font.text_width("depth, anti-aliased"), font.text_width("depth"));
  RenderedImage image;
  image.allocate(24, 10, 8);
  // Half off every edge, with a character outside ASCII and bytes that are
  // not UTF-8 (shown as '?', so the text keeps its width).
  for (const auto& [x, y] : {std::pair{-6, -8}, std::pair{18, 4}}) {
    // The bytes are W, a two-byte letter, a byte that can never occur in UTF-8, and a three-byte
    // sequence missing its last byte, which ends the string and so tests that decoding stops
    // there.
    font.draw(image, x, y, "W\xc3\x84\xff\xe2\x82", 255);
  }
  EXPECT_EQ(font.text_width("\xff"), font.text_width("?"));
  int lit = 0;
  // Adds up the red components, so any visible part of either drawing makes the sum positive.
  for (std::size_t i = 1; i < image.data.size(); i += 4) lit += image.data[i];
  EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace lumenrake::cli

// Cryptomatte layers as object and material IDs through the built binary:
// the rank-0 ID of each pixel numbered by the manifest's names, an index
// pass still first, --map TYPE=crypto:NAME, the ID-name table, IDs the
// manifest lacks, and ID colours and the sheet on these IDs as on any.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/crypto_exr.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::BlenderRender;
using testing::CryptoRender;
using testing::read_png;
using testing::ToolRun;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class CryptoIds : public testing::ToolDirTest {
 protected:
  // The last line of each probe of `channel` at the bottom row of each of
  // the five bands, and at the sky.
  std::vector<std::string> probed(const std::string& file,
                                  const std::string& channel,
                                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"probe", path(file), "-c", channel};
    for (int band = 0; band < 5; ++band) {
      args.push_back("--at");
      args.push_back(std::to_string(band * 13 + 2) + ",47");
    }
    args.push_back("--at");
    args.push_back("30,2");
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> out;
    const std::vector<std::string> lines = lines_of(r.out);
    for (std::size_t i = 1; i < lines.size(); i += 2) out.push_back(lines[i]);
    return out;
  }
  BlenderRender render_;
};

TEST_F(CryptoIds, ObjectAndMaterialIdsComeFromTheCryptomatteLayers) {
  testing::write_crypto_exr(path("crypto.exr"));
  EXPECT_EQ(
      probed("crypto.exr", "object-id"),
      (std::vector<std::string>{"Object ID 3", "Object ID 4", "Object ID 1",
                                "Object ID 5", "Object ID 2", "Object ID 0"}));
  // The index pass's numbers, which the material names were chosen to
  // sort as.
  EXPECT_EQ(probed("crypto.exr", "material-id"),
            (std::vector<std::string>{"Material ID 2", "Material ID 3",
                                      "Material ID 1", "Material ID 2",
                                      "Material ID 3", "Material ID 0"}));
  // An 8-bit render of object IDs is each ID's byte.
  const ToolRun r = run(
      {"render", path("crypto.exr"), "-c", "object-id", "-o", path("ids.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const testing::PngRead png = read_png(path("ids.png"));
  for (int band = 0; band < 5; ++band) {
    EXPECT_EQ(png.sample(band * 13 + 2, 47), testing::kCryptoObjectIds[band])
        << band;
  }
  EXPECT_EQ(png.sample(30, 2), 0);
}

TEST_F(CryptoIds, ChannelsShowsTheSourceAndTheIdTable) {
  testing::write_crypto_exr(path("crypto.exr"));
  const ToolRun r = run({"channels", path("crypto.exr"), "--ids"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  object-id    OBID  UST2 x 1,  2 bytes per pixel  <- "
                       "ViewLayer.CryptoObject (Cryptomatte, 5 names)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("<- ViewLayer.CryptoMaterial (Cryptomatte, 3 names)\n"),
            std::string::npos);
  // The layers' other channels are theirs, not left over.
  EXPECT_NE(r.out.find("unmapped: none\n"), std::string::npos);
  EXPECT_NE(
      r.out.find("object-id IDs from ViewLayer.CryptoObject (Cryptomatte, "
                 "5 names):\n"
                 "     ID  hash      name\n"
                 "      0            (no coverage)\n"
                 "      1  a8fce865  Cube\n"
                 "      2  8e5d0412  Plane.001\n"
                 "      3  cb432898  Suzanne\n"
                 "      4  13851a76  bunny\n"
                 "      5  e2af8199  \\xC3\\xA9mile\n"
                 "      6+ hashes the manifest lacks"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      3  c17feb92  glass\n"), std::string::npos);
}

TEST_F(CryptoIds, AnIndexPassWinsUnlessMapNamesTheCryptomatte) {
  CryptoRender both;
  both.with_index_passes = true;
  testing::write_crypto_exr(path("both.exr"), both);
  // The index pass's own numbers: 1 to 5 from the left.
  EXPECT_EQ(
      probed("both.exr", "object-id"),
      (std::vector<std::string>{"Object ID 1", "Object ID 2", "Object ID 3",
                                "Object ID 4", "Object ID 5", "Object ID 0"}));
  EXPECT_EQ(
      probed("both.exr", "object-id",
             {"--map", "object-id=crypto:viewlayer.CryptoObject"}),
      (std::vector<std::string>{"Object ID 3", "Object ID 4", "Object ID 1",
                                "Object ID 5", "Object ID 2", "Object ID 0"}));
  const ToolRun listed = run({"channels", path("both.exr"), "--map",
                              "object-id=crypto:ViewLayer.CryptoObject"});
  EXPECT_NE(listed.out.find("<- ViewLayer.CryptoObject (Cryptomatte, 5 "
                            "names)  [--map]\n"),
            std::string::npos)
      << listed.out;
  struct Case {
    std::string map;
    int code;
    std::string err;
  } cases[] = {
      {"object-id=crypto:ViewLayer.CryptoAsset", 1,
       "lumenrake: " + path("both.exr") +
           ": no Cryptomatte layer \"ViewLayer.CryptoAsset\" (--map "
           "object-id=crypto:ViewLayer.CryptoAsset; the file's: "
           "ViewLayer.CryptoMaterial, ViewLayer.CryptoObject)\n"},
      {"depth=crypto:ViewLayer.CryptoObject", 2,
       "lumenrake: --map depth=crypto:ViewLayer.CryptoObject: a Cryptomatte "
       "layer gives object-id or material-id, not depth\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run({"render", path("both.exr"), "-c", "object-id",
                           "--map", c.map, "-o", path("x.png")});
    EXPECT_EQ(r.code, c.code) << c.map;
    EXPECT_EQ(r.err, c.err);
  }
}

// ID colours and the sheet take these IDs as they take an index pass's:
// the same picture as a file whose index pass holds the same numbers.
TEST_F(CryptoIds, IdColoursAndTheSheetWorkOnThemUnchanged) {
  testing::write_crypto_exr(path("crypto.exr"));
  std::map<std::string, std::vector<float>> planes =
      testing::blender_planes(render_);
  std::vector<float>& index = planes["ViewLayer.IndexOB.X"];
  for (int y = 0; y < render_.height; ++y) {
    for (int x = 0; x < render_.width; ++x) {
      const int id = render_.object_at(x, y);
      index[static_cast<std::size_t>(y) * render_.width + x] =
          id ? float(testing::kCryptoObjectIds[id - 1]) : 0.0f;
    }
  }
  testing::write_tiny_exr(path("index.exr"), render_.width, render_.height,
                          planes);
  for (const std::string file : {"crypto", "index"}) {
    const ToolRun r = run({"render", path(file + ".exr"), "-c", "object-id",
                           "--id-colours", "-o", path(file + ".png")});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const testing::PngRead crypto = read_png(path("crypto.png"));
  const testing::PngRead indexed = read_png(path("index.png"));
  EXPECT_EQ(crypto.color_type, testing::kRgb);
  EXPECT_EQ(crypto.bytes, indexed.bytes);
  const ToolRun sheet =
      run({"sheet", path("crypto.exr"), "--id-colours", "-o", path("s.png")});
  ASSERT_EQ(sheet.code, 0) << sheet.err;
  EXPECT_EQ(sheet.err, "");
  EXPECT_NE(sheet.out.find("7 channels"), std::string::npos) << sheet.out;
}

TEST_F(CryptoIds, WhatTheManifestLacksIsNumberedAfterItAndSaidOnce) {
  struct Case {
    const char* name;
    CryptoRender file;
    std::vector<std::string> ids;  // the five bands and the sky
    std::string err;
  };
  CryptoRender stray;
  stray.stray_bits = 0x40490fdbu;  // pi, a hash no name has here
  CryptoRender bare;
  bare.with_manifest = false;
  CryptoRender odd;
  // A name whose value is not its hash ("Zed", before the small letters),
  // and an entry that is no hash at all: the manifest's values are used
  // as they are.
  odd.object_manifest =
      R"({"Suzanne": "cb432898", "bunny": "13851a76", "Cube": "a8fce865",)"
      R"( "\u00e9mile": "e2af8199", "Plane.001": "8e5d0412", "x": 7,)"
      R"( "Zed": "00000001"})";
  const std::string file = path("c.exr");
  const Case cases[] = {
      {"stray",
       stray,
       {"Object ID 3", "Object ID 4", "Object ID 1", "Object ID 5",
        "Object ID 6", "Object ID 0"},
       "lumenrake: warning: ViewLayer.CryptoObject: 1 ID is not in its "
       "manifest; numbered 6 on, after its 5 names, in the order of their "
       "hashes\n"},
      // No manifest: every hash in the order of its bits (bunny 13851a76,
      // Plane.001 8e5d0412, Cube a8fce865, Suzanne cb432898, émile
      // e2af8199).
      {"bare",
       bare,
       {"Object ID 4", "Object ID 1", "Object ID 3", "Object ID 5",
        "Object ID 2", "Object ID 0"},
       "lumenrake: warning: ViewLayer.CryptoObject has no manifest; its IDs "
       "are numbered in the order of their hashes\n"},
      {"odd",
       odd,
       {"Object ID 3", "Object ID 5", "Object ID 1", "Object ID 6",
        "Object ID 2", "Object ID 0"},
       "lumenrake: warning: ViewLayer.CryptoObject: 1 entries of its manifest "
       "left out (not a name and a hash of 8 hex digits, or a name given "
       "again)\n"
       "lumenrake: warning: ViewLayer.CryptoObject: 1 of its 6 manifest names "
       "do not hash to the value given (MurmurHash3_32); the manifest's values "
       "are used\n"},
  };
  for (const Case& c : cases) {
    testing::write_crypto_exr(file, c.file);
    std::vector<std::string> args{"probe", file, "-c", "object-id"};
    for (int band = 0; band < 5; ++band) {
      args.push_back("--at");
      args.push_back(std::to_string(band * 13 + 2) + ",47");
    }
    args.push_back("--at");
    args.push_back("30,2");
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    std::vector<std::string> ids;
    const std::vector<std::string> lines = lines_of(r.out);
    for (std::size_t i = 1; i < lines.size(); i += 2) ids.push_back(lines[i]);
    EXPECT_EQ(ids, c.ids) << c.name;
    // Once for all six points.
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// The demo's Cryptomatte render, which the README's examples read: its
// IDs by the scene's names, the same picture as the scene's own IDs give
// after numbering.
TEST_F(CryptoIds, TheDemoWritesARenderOfCryptomatteLayers) {
  const ToolRun demo = run({"demo", "-o", path("demo"), "--size", "96x54",
                            "--cryptomatte-exr", path("crypto.exr")});
  ASSERT_EQ(demo.code, 0) << demo.err;
  const ToolRun ids = run({"channels", path("crypto.exr"), "--ids"});
  ASSERT_EQ(ids.code, 0) << ids.err;
  EXPECT_EQ(ids.err, "");
  for (const char* line :
       {"      1  c783481d  BlueBox\n", "      3  24950135  Ground\n",
        "      5  99571a12  SmallGoldSphere\n", "      2  3948dc33  Gold\n",
        "      4  20fb8a16  Tiles\n"}) {
    EXPECT_NE(ids.out.find(line), std::string::npos) << line << ids.out;
  }
  EXPECT_NE(ids.out.find("unmapped: none\n"), std::string::npos) << ids.out;
  // The ground at the bottom centre, the sky at the top.
  const ToolRun probe = run({"probe", path("crypto.exr"), "--at", "48,53",
                             "--at", "48,0", "-c", "object-id"});
  ASSERT_EQ(probe.code, 0) << probe.err;
  EXPECT_EQ(
      lines_of(probe.out),
      (std::vector<std::string>{"Layer Coordinates: 48, 53", "Object ID 3",
                                "Layer Coordinates: 48, 0", "Object ID 0"}));
}

}  // namespace
}  // namespace lumenrake::cli

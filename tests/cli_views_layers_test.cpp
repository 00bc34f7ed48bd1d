// Stereo renders and renders of several view layers through the built
// binary: the passes of one view and of one layer at a time, the choice
// said once on standard error, and --view, --layer and --map over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "passes/pass_mapping.h"
#include "support/exr_fixtures.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

// Tests compare this with the whole of standard error, so it stands for exactly one note: a second
// note, or none, fails them as surely as a changed word.
const char kDefaultViewNote[] =
    "lumenrake: view left, the file's default (views: left, right; --view "
    "NAME picks another)\n";

// gtest builds a new fixture for each test, so the three stereo files are written afresh every
// time. The exact depths and channel names expected below come from the fixture writers and must
// change with them.
class Views : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    // The left eye's depth runs from 5 to 31 across, the right eye's from
    // 15 to 41 (sky rows 0 to 7 at 1e10 in both).
    testing::write_stereo_exr(path("named.exr"));
    testing::write_stereo_exr(path("unnamed.exr"), {}, true);
    testing::write_stereo_parts_exr(path("parts.exr"));
  }
  // Reads in binary so that no newline translation alters the image data. A file that cannot be
  // opened gives an empty string, and two of those would compare equal; the callers therefore
  // assert the exit code of each render before comparing.
  std::string bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Views, EachViewGivesItsOwnPassesInEveryNamingForm) {
  for (const char* file : {"named.exr", "unnamed.exr", "parts.exr"}) {
    // Column 0 is where each eye's depth ramp starts, 5 for the left and 15 for the right, and row
    // 47 is the last of 48, well below the sky rows. One point thus tells the views apart by
    // value.
    const ToolRun left =
        run({"probe", path(file), "--at", "0,47", "-c", "all", "--raw"});
    ASSERT_EQ(left.code, 0) << file << left.err;
    EXPECT_EQ(left.err, kDefaultViewNote) << file;
    const ToolRun right = run({"probe", path(file), "--at", "0,47", "-c", "all",
                               "--raw", "--view", "right"});
    ASSERT_EQ(right.code, 0) << file << right.err;
    // A view asked for by name is not a choice the tool made, so nothing is said.
    EXPECT_EQ(right.err, "") << file;
    // The label is part of the search: "5.00" alone would also be found inside "15.00", while
    // "Depth 5.00" is not.
    EXPECT_NE(left.out.find("Depth 5.00\n"), std::string::npos) << left.out;
    EXPECT_NE(right.out.find("Depth 15.00\n"), std::string::npos) << right.out;
    // Every channel read in the right view is one of that view; none of
    // the left's.
    std::istringstream lines(right.out);
    for (std::string line; std::getline(lines, line);) {
      // With a start position of 0, rfind can match only at the beginning of the line, which makes
      // this a test for the prefix.
      if (line.rfind("raw ", 0) != 0) continue;
      EXPECT_NE(line.find("right"), std::string::npos) << file << ": " << line;
      EXPECT_EQ(line.find("left"), std::string::npos) << file << ": " << line;
    }
  }
}

TEST_F(Views, TheRightViewRendersAsItsMappedDepthAndUnlikeTheLeft) {
  // Fixed points from 0 to 50 span both ramps, 5 to 31 and 15 to 41, and scale both eyes alike. A
  // range fitted to each view could cancel the constant offset of 10 between them and make the two
  // pictures the same.
  const std::vector<std::string> points{"--black", "0", "--white", "50"};
  auto render = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args{"render", path("named.exr"), "-c", "depth",
                                  "-o",     path(out)};
    args.insert(args.end(), points.begin(), points.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  };
  const ToolRun left = render("left.png", {});
  ASSERT_EQ(left.code, 0) << left.err;
  EXPECT_EQ(left.err, kDefaultViewNote);
  ASSERT_EQ(render("right.png", {"--view", "right"}).code, 0);
  // No --view is given here: the mapped channel alone moves the run to the right view, and the
  // note gives that reason in place of the default one.
  const ToolRun mapped =
      render("mapped.png", {"--map", "depth=ViewLayer.Depth.right.Z"});
  ASSERT_EQ(mapped.code, 0) << mapped.err;
  EXPECT_EQ(mapped.err,
            "lumenrake: view right, whose channels --map "
            "depth=ViewLayer.Depth.right.Z names (the file's views: left, "
            "right)\n");
  EXPECT_NE(bytes("right.png"), bytes("left.png"));
  EXPECT_EQ(bytes("right.png"), bytes("mapped.png"));
}

// A sequence says the view once, not once a frame.
TEST_F(Views, TheDefaultViewIsSaidOnce) {
  testing::write_stereo_exr(path("shot.0001.exr"));
  testing::write_stereo_exr(path("shot.0002.exr"));
  // The #### stands for the frame number in both input and output names, so this one run covers
  // both frames. Exact equality below then fails if the second frame repeats the note.
  const ToolRun r = run({"render", path("shot.####.exr"), "-c", "normals", "-o",
                         path("n.####.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, kDefaultViewNote);
  const ToolRun quiet = run({"render", path("shot.####.exr"), "-c", "normals",
                             "-q", "-o", path("n.####.png")});
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Views, ChannelsListsTheViewsAndTheOneUsed) {
  const ToolRun r = run({"channels", path("named.exr"), "--view", "right"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Compares only what comes before the object-id row: the header, the views line and the depth
  // row. If that row were absent, find would return npos and substr would keep the whole output,
  // so the comparison would still fail and show it.
  EXPECT_EQ(r.out.substr(0, r.out.find("  object-id")),
            path("named.exr") +
                ": 64 x 48, 24 channels\n"
                "views: left, right (the first is the default); using right "
                "(--view)\n"
                "  depth        DPTH  FLT4 x 1,  4 bytes per pixel  <- "
                "ViewLayer.Depth.right.Z (float)\n");
  // The left view's channels are another view's, not unmapped ones.
  EXPECT_NE(r.out.find("unmapped: none\n"), std::string::npos) << r.out;
}

TEST_F(Views, RefusedViewsAndMixedViewsSayWhy) {
  const std::string named = path("named.exr");
  // Each line is held without the "lumenrake: " prefix and the newline, which the loop adds. The
  // first four cases try an unknown view with four commands; the fifth sets --map against --view;
  // the last mixes two views inside a single --map.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"render", named, "--view", "centre", "-o", path("x.png")},
       named + ": no view \"centre\" (--view; the file's views: left, right)"},
      {{"sheet", named, "--view", "centre", "-o", path("x.png")},
       named + ": no view \"centre\" (--view; the file's views: left, right)"},
      {{"view", named, "--view", "centre", "--no-browser"},
       named + ": no view \"centre\" (--view; the file's views: left, right)"},
      {{"channels", path("parts.exr"), "--view", "centre"},
       path("parts.exr") +
           ": no view \"centre\" (--view; the file's views: left, right)"},
      {{"probe", named, "--at", "0,0", "--view", "left", "--map",
        "depth=ViewLayer.Depth.right.Z"},
       named + ": --map depth=ViewLayer.Depth.right.Z: a channel of the view "
               "right, not of left (--view); passes of different views are "
               "never mixed"},
      {{"probe", named, "--at", "0,0", "-c", "uv", "--map",
        "uv=ViewLayer.UV.left.U,ViewLayer.UV.right.V"},
       named +
           ": --map uv=ViewLayer.UV.left.U,ViewLayer.UV.right.V: channels of "
           "the views left, right; passes of different views are never "
           "mixed"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    // Equality also shows that a refusal stands alone on standard error: the last case names no
    // view, yet no note about the default comes before its error.
    EXPECT_EQ(r.err, "lumenrake: " + c.line + "\n") << c.args[0];
  }
}

// One --map per view for a type: the view used picks its own.
TEST_F(Views, OneMapPerViewForAType) {
  // With --view left, the right-hand map on its own is refused, as tested above. Given beside a
  // map for the left view it is passed over instead, so both runs can carry the same pair.
  const std::vector<std::string> maps{"--map", "depth=ViewLayer.Depth.left.Z",
                                      "--map", "depth=ViewLayer.Depth.right.Z"};
  for (const char* view : {"left", "right"}) {
    std::vector<std::string> args{"probe", path("named.exr"), "--at",
                                  "0,47",  "--view",          view};
    args.insert(args.end(), maps.begin(), maps.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Layer Coordinates: 0, 47\nDepth ") +
                         (view[0] == 'l' ? "5.00" : "15.00") + "\n");
  }
}

// FarOnly comes first by name but maps fewer channel types, so a tool that simply took the first
// layer would fail the tests of the default choice.
class Layers : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    // FarOnly (no material index, depth 100 further) sorts before
    // ViewLayer.
    testing::write_two_layers_exr(path("two.exr"));
  }
};

// Every job's channels come from one layer, whichever the command.
TEST_F(Layers, ChannelsNeverListsTwoLayersForOneJob) {
  // The empty list leaves the choice to the tool, which should settle on ViewLayer; the other
  // names the layer that would not be picked.
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{}, {"--layer", "FarOnly"}}) {
    std::vector<std::string> args{"channels", path("two.exr")};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> layers;
    std::istringstream lines(r.out);
    int passes = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t arrow = line.find(" <- ");
      if (arrow == std::string::npos) continue;
      ++passes;
      // The text after the four-character arrow is split at spaces, and words opening with a
      // bracket are skipped as notes. From "FarOnly.Depth.Z (float)" only the channel name is
      // left, giving the layer FarOnly.
      std::istringstream sources(line.substr(arrow + 4));
      for (std::string s; sources >> s;) {
        if (s.front() != '(') layers.insert(split_pass_name(s).layer);
      }
    }
    // FarOnly has one pass fewer because it lacks material-id. Were that gap filled from
    // ViewLayer, both this count and the set of layers below would be wrong.
    EXPECT_EQ(passes, extra.empty() ? 7 : 6) << r.out;
    EXPECT_EQ(layers,
              std::set<std::string>{extra.empty() ? "ViewLayer" : "FarOnly"})
        << r.out;
    EXPECT_NE(r.out.find("view layers: FarOnly, ViewLayer\n"
                         "  FarOnly: depth, object-id, uv, normals, "
                         "coverage, unclamped\n"
                         "  ViewLayer: depth, object-id, uv, normals, "
                         "coverage, unclamped, material-id\n"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(Layers, TheLayerThatMapsMostSaidOnceAndLackingPassesMissing) {
  const std::string two = path("two.exr");
  const ToolRun picked = run({"probe", two, "--at", "0,47", "-c", "all"});
  ASSERT_EQ(picked.code, 0) << picked.err;
  EXPECT_EQ(picked.err,
            "lumenrake: layer ViewLayer, which maps the most channel types "
            "(FarOnly 6, ViewLayer 7; --layer NAME picks another)\n");
  EXPECT_NE(picked.out.find("Depth 5.00\n"), std::string::npos);
  EXPECT_NE(picked.out.find("Material ID"), std::string::npos);

  const ToolRun far = run({"probe", two, "--at", "0,47", "--layer", "FarOnly"});
  ASSERT_EQ(far.code, 0) << far.err;
  // The far layer adds 100 to the depth of 5 at this point.
  EXPECT_EQ(far.out, "Layer Coordinates: 0, 47\nDepth 105.00\n");
  EXPECT_EQ(far.err, "");
  for (const char* command : {"render", "probe"}) {
    std::vector<std::string> args{command,       two,       "-c",
                                  "material-id", "--layer", "FarOnly"};
    // The two commands need different closing arguments: render an output file, probe a point. The
    // expected error is the same for both, although ViewLayer does have the pass.
    if (command[0] == 'r') {
      args.insert(args.end(), {"-o", path("m.png")});
    } else {
      args.insert(args.end(), {"--at", "0,0"});
    }
    const ToolRun lacking = run(args);
    EXPECT_EQ(lacking.code, 1) << command;
    EXPECT_EQ(lacking.err, "lumenrake: " + two +
                               ": no pass for material-id in layer FarOnly "
                               "(see `lumenrake channels`, or --map "
                               "material-id=NAME)\n")
        << command;
  }
}

TEST_F(Layers, AMapMayCrossLayersAndSaysSo) {
  const std::string two = path("two.exr");
  const ToolRun r =
      run({"probe", two, "--at", "0,47", "--map", "depth=FarOnly.Depth.Z"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Layer Coordinates: 0, 47\nDepth 105.00\n");
  // Searched for rather than compared whole, so other notes may stand beside this one.
  EXPECT_NE(r.err.find("lumenrake: --map depth=FarOnly.Depth.Z crosses "
                       "layers: depth from FarOnly, the passes found by name "
                       "from ViewLayer\n"),
            std::string::npos)
      << r.err;
  const ToolRun listed =
      run({"channels", two, "--map", "depth=FarOnly.Depth.Z"});
  EXPECT_NE(listed.out.find("<- FarOnly.Depth.Z (float)  [--map, crosses "
                            "layers]\n"),
            std::string::npos)
      << listed.out;
  // One --map per layer: the one of the layer used applies.
  for (const char* layer : {"FarOnly", "ViewLayer"}) {
    // Both maps are given in the same order each time, so neither "first wins" nor "last wins"
    // could pass both runs; only the layer in use can decide. The map applied then belongs to that
    // layer, so no crossing is reported.
    const ToolRun per_layer =
        run({"probe", two, "--at", "0,47", "--layer", layer, "--map",
             "depth=ViewLayer.Depth.Z", "--map", "depth=FarOnly.Depth.Z"});
    ASSERT_EQ(per_layer.code, 0) << per_layer.err;
    EXPECT_EQ(per_layer.out, std::string("Layer Coordinates: 0, 47\nDepth ") +
                                 (layer[0] == 'F' ? "105.00" : "5.00") + "\n");
    EXPECT_EQ(per_layer.err, "");
  }
}

// The demo's stereo render: two views that differ, and two view layers, of
// which Backdrop offers only colour and depth.
TEST(DemoStereo, TwoViewsAndTwoLayers) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("lumenrake_demo_stereo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "stereo.exr").string();
  const ToolRun demo =
      testing::run_tool({"demo", "-o", (dir / "out").string(), "--size",
                         "64x36", "--jobs", "2", "--stereo-exr", file},
                        dir);
  ASSERT_EQ(demo.code, 0) << demo.err;
  const ToolRun listed = testing::run_tool({"channels", file}, dir);
  EXPECT_NE(listed.out.find("views: left, right (the first is the default)"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("  Backdrop: depth, coverage, unclamped\n"),
            std::string::npos)
      << listed.out;
  // Objects stand where the right eye sees them moved 1/64 of the width
  // left: along a row, the views' depths differ somewhere.
  std::string views[2];
  for (int v = 0; v < 2; ++v) {
    std::vector<std::string> args{"probe", file,     "-c",
                                  "depth", "--view", v ? "right" : "left"};
    // At 64 pixels wide, a shift of 1/64 is a single pixel, which may leave the depth at many
    // points unchanged. Sixteen points, from x = 0 to 60 along row 20, are therefore read in one
    // run.
    for (int x = 0; x < 64; x += 4) {
      args.push_back("--at");
      args.push_back(std::to_string(x) + ",20");
    }
    const ToolRun r = testing::run_tool(args, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    views[v] = r.out;
  }
  // Both runs ask for the same points in the same order, so the outputs can be compared as whole
  // strings.
  EXPECT_NE(views[0], views[1]);
  // Reached only when no ASSERT has failed, since a failed one returns from the test at once and
  // leaves the directory in place.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumenrake::cli

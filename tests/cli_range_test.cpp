// A shot's points through the built tool: `lumenrake range` writes the
// range a whole-shot render shares, and chunks rendered with --range-from
// give that render's frames byte for byte; what a range file that does not
// fit is refused with; render --json's summary of a run that stops; and
// sheet and view starting from a range file's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "diagnostics/json.h"
#include "lumenrake_host.h"
#include "sequence/range_file.h"
#include "session/effect_session.h"
#include "sim/module.h"
#include "support/shot_exr.h"
#include "support/tiny_exr.h"
#include "support/tool_dir.h"
#include "view/view_session.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::ToolRun;

// Reads the whole file as bytes, so two outputs can be compared with ==. A file that cannot be
// opened reads as an empty string, so two absent files would compare equal unless the caller
// checks for that.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShotRangeTest : public testing::ToolDirTest {
 protected:
  // Frames 1 to `last` of shot.####.exr, each with a range of its own.
  void write_shot(int last) {
    for (int f = 1; f <= last; ++f)
      testing::write_shot_frame(frame(f), f, 32, 18);
  }
  // Zero-padded to four digits to match the #### field of the patterns: frame(3) is shot.0003.exr,
  // and frame(1, "out", "png") is out.0001.png.
  std::string frame(int f, const char* stem = "shot", const char* ext = "exr") {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.%s", stem, f, ext);
    return path(name);
  }
  // Cuts the file to half its length but leaves it in place, so the pattern still finds the frame
  // and the failure comes from reading it. Needs write_shot first, because file_size throws for a
  // file that does not exist.
  void damage(int f) { fs::resize_file(frame(f), fs::file_size(frame(f)) / 2); }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a tool run looks for it.
    std::ofstream(path(name), std::ios::binary) << text;
  }
};

// Renders the same forty frames three ways and compares the files: in one run that finds its own
// range, in one run with the range file, and in ten runs of four frames with the range file.
TEST_F(ShotRangeTest, TenChunksWithTheShotsRangeEqualOneWholeRender) {
  write_shot(40);
  const std::string shot = path("shot.####.exr");
  const ToolRun range =
      run({"range", shot, "-c", "depth", "-o", path("range.json")});
  ASSERT_EQ(range.code, 0) << range.err;
  EXPECT_NE(range.err.find("over 40 frames"), std::string::npos) << range.err;
  // Each way of rendering needs a folder of its own, since all of them write the same d.####.png
  // names.
  fs::create_directories(path("whole"));
  fs::create_directories(path("chunks"));
  fs::create_directories(path("from"));
  fs::create_directories(path("alone"));
  ASSERT_EQ(
      run({"render", shot, "-c", "depth", "-q", "-o", path("whole/d.####.png")})
          .code,
      0);
  // The whole shot with the file's points is the whole shot: the file
  // holds the shared range to the last bit.
  ASSERT_EQ(run({"render", shot, "-c", "depth", "-q", "--range-from",
                 path("range.json"), "-o", path("from/d.####.png")})
                .code,
            0);
  // The first frame goes 1, 5, ... 37, giving "1-4" up to "37-40", so ten runs cover each frame
  // once. A shot length that is not a multiple of four would make the last chunk ask for frames
  // past the end.
  for (int first = 1; first <= 40; first += 4) {
    const std::string frames =
        std::to_string(first) + "-" + std::to_string(first + 3);
    const ToolRun chunk =
        run({"render", shot, "-c", "depth", "--frames", frames, "--range-from",
             path("range.json"), "--jobs", "2", "-q", "-o",
             path("chunks/d.####.png")});
    ASSERT_EQ(chunk.code, 0) << frames << ": " << chunk.err;
  }
  // A chunk ranged alone has points of its own: the shot tests something.
  ASSERT_EQ(run({"render", shot, "-c", "depth", "--frames", "1-4", "-q", "-o",
                 path("alone/d.####.png")})
                .code,
            0);
  EXPECT_NE(file_text(path("alone/d.0001.png")),
            file_text(path("whole/d.0001.png")));
  for (int f = 1; f <= 40; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "d.%04d.png", f);
    const std::string whole = file_text(path(std::string("whole/") + name));
    // Guards the comparisons below: without it, a frame written by none of the runs would pass as
    // empty equal to empty.
    ASSERT_FALSE(whole.empty()) << name;
    EXPECT_EQ(file_text(path(std::string("chunks/") + name)), whole) << name;
    EXPECT_EQ(file_text(path(std::string("from/") + name)), whole) << name;
  }
}

TEST_F(ShotRangeTest, ADamagedFrameIsLeftOutOnlyWithKeepGoing) {
  write_shot(4);
  damage(3);
  const std::string shot = path("shot.####.exr");
  const ToolRun refused =
      run({"range", shot, "-c", "depth", "-o", path("range.json")});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("lumenrake: frame 3: " + frame(3)),
            std::string::npos)
      << refused.err;
  // Has to come before the next run, which writes the same path. A refused run leaves no range
  // file behind.
  EXPECT_FALSE(fs::exists(path("range.json")));

  // With --auto-range=0 no values are left out, so the ends are exact depths that can be compared
  // with ==. The default share of 0.1% could drop a value at each end of the up to 1728 pixels in
  // three 32 x 18 frames.
  const ToolRun kept = run({"range", shot, "-c", "depth", "--keep-going",
                            "--auto-range=0", "-o", path("range.json")});
  ASSERT_EQ(kept.code, 0) << kept.err;
  EXPECT_NE(kept.err.find("warning: frame 3: "), std::string::npos);
  const Json file = parse_json(file_text(path("range.json")));
  EXPECT_EQ(file.find("schema")->as_number(), 1);
  EXPECT_EQ(file.find("kind")->as_string(), "range");
  EXPECT_EQ(file.find("auto_range_percent")->as_number(), 0);
  // The exact ends over frames 1, 2 and 4 (write_shot_frame's near end of
  // frame 1 and far end of frame 4).
  EXPECT_EQ(file.find("black")->as_number(), 1.25);
  EXPECT_EQ(file.find("white")->as_number(), 18);
  std::vector<double> ranged;
  for (const Json& f : file.find("frames_ranged")->as_array())
    ranged.push_back(f.as_number());
  // Compares the whole list, so it checks the order of the frames as well as the absence of frame
  // 3.
  EXPECT_EQ(ranged, (std::vector<double>{1, 2, 4}));
  const Json::Array& left = file.find("frames_left_out")->as_array();
  // Stops the test on a wrong size, so that left[0] below is a valid index.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].find("frame")->as_number(), 3);
  EXPECT_NE(left[0].find("reason")->as_string().find(frame(3)),
            std::string::npos);
}

// The exit code tells two kinds of refusal apart: 2 where the request clashes with its own
// options, its output or what the range file was made for, 1 where the range file cannot be opened
// or its content is rejected.
TEST_F(ShotRangeTest, WhatDoesNotFitIsRefused) {
  write_shot(2);
  const std::string shot = path("shot.####.exr");
  ASSERT_EQ(
      run({"range", shot, "-c", "depth", "-q", "-o", path("depth.json")}).code,
      0);
  const std::string depth = file_text(path("depth.json"));
  // Returns a copy of the good range file with the first match replaced, leaving `depth` as it was
  // for the next edit. If the text is not there, the expectation names it before replace throws on
  // npos.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = depth;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  write("schema2.json", edited("\"schema\": 1", "\"schema\": 2"));
  // Puts the old number under a spare key so the file stays valid JSON: "white": 9 would become
  // "white": null, "x": 9. The refusal then has to come from the values, not the syntax. far.json
  // is made the same way, with 2e7 just past the limit of 1e7.
  write("lone.json", edited("\"white\": ", "\"white\": null, \"x\": "));
  write("far.json", edited("\"black\": ", "\"black\": 2e7, \"x\": "));
  write("cut.json", depth.substr(0, depth.size() / 2));
  write("list.json", "[1, 2]");
  // A second name for the same file on disk, so comparing path strings would not reveal that the
  // output is the input. Writing to it would overwrite frame 1.
  fs::create_hard_link(frame(1), path("linked.json"));
  const std::string render = "render";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"render", shot, "-c", "unclamped", "--range-from", path("depth.json")},
       2,
       "holds the points of depth, not unclamped"},
      {{"render", shot, "--antialias", "--range-from", path("depth.json")},
       2,
       "ranged without --antialias, and this render is with it"},
      {{"render", shot, "--black", "1", "--range-from", path("depth.json")},
       2,
       "does not go with --black"},
      {{"render", shot, "--auto-range=1", "--range-from", path("depth.json")},
       2,
       "does not go with --auto-range"},
      {{"render", shot, "--range-from", path("schema2.json")},
       1,
       "schema 2; this lumenrake reads schema 1"},
      {{"render", shot, "--range-from", path("lone.json")},
       1,
       "must both be numbers or both null"},
      {{"render", shot, "--range-from", path("far.json")},
       1,
       "is not a number from -1e7 to 1e7"},
      {{"render", shot, "--range-from", path("cut.json")},
       1,
       "not JSON at byte"},
      {{"render", shot, "--range-from", path("list.json")},
       1,
       "not a JSON object"},
      {{"render", shot, "--range-from", path("none.json")},
       1,
       "cannot open the range file"},
      {{"range", shot, "-c", "normals", "-o", path("n.json")},
       2,
       "without black and white points"},
      {{"range", shot, "-o", path("range.png")}, 2, "the range file is JSON"},
      {{"range", shot, "-o", path("linked.json")}, 2, "is the input file"},
  };
  // Not const, because the render cases get their output arguments appended here. The range cases
  // already name theirs.
  for (Case& c : cases) {
    if (c.args[0] == render) {
      c.args.push_back("-o");
      c.args.push_back(path("out.####.png"));
    }
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The render cases share one output pattern and nothing is removed between them, so a frame
    // written by one case would also fail the cases after it.
    EXPECT_FALSE(fs::exists(frame(1, "out", "png"))) << c.says;
  }
}

TEST_F(ShotRangeTest, TheSummaryOfARunThatStopsNamesWhatWasNotRendered) {
  write_shot(4);
  damage(2);
  // Given points mean no range has to be found first, so the damaged frame is met while rendering.
  // One job keeps the frames in order: 1 is written, 2 fails, and 3 and 4 are not started. With
  // more jobs, frame 3 could already be under way.
  const ToolRun r = run({"render", path("shot.####.exr"), "-c", "depth",
                         "--black", "2", "--white", "20", "--jobs", "1",
                         "--json", "-o", path("out.####.png")});
  EXPECT_EQ(r.code, 1) << r.err;
  const Json summary = parse_json(r.out);
  EXPECT_EQ(summary.find("kind")->as_string(), "render");
  const Json::Array& written = summary.find("frames_written")->as_array();
  ASSERT_EQ(written.size(), 1u) << r.out;
  EXPECT_EQ(written[0].find("frame")->as_number(), 1);
  EXPECT_EQ(written[0].find("black")->as_number(), 2);
  const Json::Array& failed = summary.find("frames_failed")->as_array();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].find("frame")->as_number(), 2);
  const Json::Array& skipped = summary.find("frames_skipped")->as_array();
  ASSERT_EQ(skipped.size(), 2u);
  // Skipped frames are listed as plain numbers, while written and failed frames are objects with a
  // "frame" field.
  EXPECT_EQ(skipped[0].as_number(), 3);
  EXPECT_EQ(skipped[1].as_number(), 4);
  // Joins the failed frame 2 with the skipped 3 and 4 into one list in the form --frames takes.
  EXPECT_EQ(summary.find("render_again")->as_string(), "2-4");
  EXPECT_EQ(summary.find("points")->find("source")->as_string(), "asked");
  // The failure's lines are on standard error as without --json.
  EXPECT_NE(r.err.find("lumenrake: frame 2: "), std::string::npos) << r.err;
}

TEST_F(ShotRangeTest, SheetAndViewStartFromTheShotsPoints) {
  write_shot(40);
  const std::string shot = path("shot.####.exr");
  ASSERT_EQ(
      run({"range", shot, "-c", "depth", "-q", "-o", path("shot.json")}).code,
      0);
  ASSERT_EQ(
      run({"range", frame(1), "-c", "depth", "-q", "-o", path("one.json")})
          .code,
      0);
  // The range of frame 1 alone is the sheet's own choice; the shot's is not.
  ASSERT_EQ(run({"sheet", frame(1), "-q", "-o", path("own.png")}).code, 0);
  ASSERT_EQ(run({"sheet", frame(1), "-q", "--range-from", path("one.json"),
                 "-o", path("one.png")})
                .code,
            0);
  ASSERT_EQ(run({"sheet", frame(1), "-q", "--range-from", path("shot.json"),
                 "-o", path("shot.png")})
                .code,
            0);
  // The pair of checks works together: the first shows that a range file can reproduce the sheet's
  // own choice exactly, the second that the shot's wider range really changes the picture.
  EXPECT_EQ(file_text(path("one.png")), file_text(path("own.png")));
  EXPECT_NE(file_text(path("shot.png")), file_text(path("own.png")));

  const RangeFile points = read_range_file(path("shot.json"));
  // Both points are optional in a range file and are dereferenced below, so the test stops here if
  // either is absent.
  ASSERT_TRUE(points.black && points.white);
  // Static, so the module outlives the session built on it.
  static const EffectModule module(sim::Module::default_path());
  ViewSource source;
  source.label = shot;
  // The source lists two frames although the range covers forty. The "over 40 frames" expected in
  // the note below must therefore come from the range file, not from a count of these.
  source.frames = {{1, frame(1), ""}, {2, frame(2), ""}};
  source.start_popup = LR_POPUP_DEPTH;
  source.shot_points = points;
  source.shot_points_path = "shot.json";
  ViewSession session(module, source);
  // Asks the session for its state at each call, so it also sees what set_frame changed. A result
  // of -1 means no control has that index.
  auto point = [&](int index) {
    for (const ControlState& c : session.state().controls) {
      if (c.index == index) return c.value;
    }
    return -1.0;
  };
  EXPECT_EQ(point(LR_PARAM_BLACK_POINT), *points.black);
  EXPECT_EQ(point(LR_PARAM_WHITE_POINT), *points.white);
  const std::vector<std::string> notes = session.state().notes;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("over 40 frames"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("from shot.json"), std::string::npos) << notes[0];
  session.set_frame(1);  // the points stay from frame to frame
  EXPECT_EQ(point(LR_PARAM_BLACK_POINT), *points.black);
}

// A frame large enough for its decode to tally the ranged values as it
// decodes them gets the points of every value sorted, to the last bit:
// from noisy depth with sky, specks and values that are not numbers, and
// from depth whose low end is zeros of both signs; of the anti-aliased
// depth with --antialias.
TEST_F(ShotRangeTest, AFramesTalliedRangeIsThatOfEveryValueSorted) {
  constexpr int kW = 640, kH = 480;
  std::uint32_t state = 99;
  // A fixed seed and unsigned wraparound give the same pixels on every run. The low eight bits are
  // dropped because they repeat after short periods in this kind of generator, and the remainders
  // taken below would show it.
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // The value of `key` in the summary's frame line.
  auto summary_number = [](const std::string& text, const std::string& key) {
    const std::string quoted = "\"" + key + "\": ";
    // Takes the last match. An absent key gives NaN, which equals nothing, so the comparison with
    // the expected point fails.
    const std::size_t at = text.rfind(quoted);
    if (at == std::string::npos) return std::nan("");
    return std::stod(text.substr(at + quoted.size()));
  };
  // The 0.1% points of the depth values that count.
  auto expected = [](const std::vector<float>& values) {
    std::vector<float> counted;
    for (float v : values) {
      if (v < 1e9f) counted.push_back(v);  // not a number fails it too
    }
    std::sort(counted.begin(), counted.end());
    // Whole-number division, with the same count dropped at each end: 278,800 values give k = 278,
    // so the points are the 279th smallest and the 279th largest. At least one value must have
    // been counted, or size() - 1 would wrap.
    const std::size_t k = counted.size() / 1000;
    return std::pair<double, double>(counted[k],
                                     counted[counted.size() - 1 - k]);
  };
  for (const bool zeros : {false, true}) {
    std::vector<float> z(std::size_t{kW} * kH), aa(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
      const std::uint32_t r = next();
      const bool speck = !zeros && r % 211 == 0;
      // The order of the tests matters. The top 40 rows are sky, then come the NaNs, then specks
      // from -5 to -11 or zeros of either sign, and the rest lies from 2 to just under 52. About
      // 1300 specks are far more than the 0.1% left out, so the low point falls among them.
      z[i] = i < kW * 40           ? 1e10f
             : r % 101 == 0        ? std::nanf("")
             : speck               ? -5.0f - float(r % 7)
             : zeros && r % 3 == 0 ? (r % 2 ? 0.0f : -0.0f)
                                   : 2.0f + float(r % 50000) * 0.001f;
      // Sky stays above the 1e9 cut and NaN stays NaN, but the points move by half, so ranging the
      // wrong pass would show.
      aa[i] = z[i] * 1.5f;
    }
    const std::string shot = path(zeros ? "zeros.exr" : "noisy.exr");
    testing::write_tiny_exr(shot, kW, kH, {{"Z", z}, {"dpaa", aa}});
    for (const bool antialias : {false, true}) {
      std::vector<std::string> args{"render", shot, "-c", "depth",
                                    "--json", "-q", "-o", path("auto.png")};
      if (antialias) args.push_back("--antialias");
      const ToolRun rendered = run(args);
      ASSERT_EQ(rendered.code, 0) << rendered.err;
      const auto [black, white] = expected(antialias ? aa : z);
      const std::string what = std::string(zeros ? "zeros" : "noisy") +
                               (antialias ? ", antialias" : "");
      if (zeros) {
        // Checks that the zeros do set the low point. Since -0.0 == 0.0, a zero of either sign
        // passes.
        EXPECT_EQ(black, 0.0) << what;
      }
      // Compared without a tolerance: a float widens to double exactly, so the summary must print
      // enough digits to give the same value back.
      EXPECT_EQ(summary_number(rendered.out, "black"), black) << what;
      EXPECT_EQ(summary_number(rendered.out, "white"), white) << what;
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli

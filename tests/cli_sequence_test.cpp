// Sequences through the built tool: frames found from the pattern, frame
// lists with steps, lines in frame order or a progress line on a terminal,
// --quiet, and a single input's frame number for an output pattern.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::ToolRun;

class Sequence : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    testing::BlenderRender small;
    small.width = 8;
    small.height = 6;
    small.sky_rows = 1;
    for (const char* name :
         {"seq.0001.exr", "seq.0002.exr", "seq.0004.exr", "shot.0042.exr"}) {
      testing::write_blender_exr(path(name), small);
    }
    // Names the pattern seq.####.exr does not give.
    fs::copy_file(path("seq.0001.exr"), path("seq.01.exr"));
    fs::copy_file(path("seq.0001.exr"), path("seq.0003.exr.bak"));
    fs::copy_file(path("seq.0001.exr"), path("plain.exr"));
  }
  std::vector<std::string> render(std::vector<std::string> extra) const {
    std::vector<std::string> args{"render", path("seq.####.exr"), "-o",
                                  path("out.####.png")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  bool written(int frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "out.%04d.png", frame);
    return fs::exists(path(name));
  }
};

const std::regex kSummary(
    R"(3 frames written, 0 failed, in [0-9]+\.[0-9] s\n)");

TEST_F(Sequence, FramesFromThePatternInFrameOrderThenASummary) {
  const ToolRun r =
      run(render({"--jobs", "3", "--black", "0", "--white", "40"}));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string lines = "frame 1: " + path("out.0001.png") +
                            "\nframe 2: " + path("out.0002.png") +
                            "\nframe 4: " + path("out.0004.png") + "\n";
  ASSERT_EQ(r.out.substr(0, lines.size()), lines);
  EXPECT_TRUE(std::regex_match(r.out.substr(lines.size()), kSummary)) << r.out;
  // The gap in the numbers is said, not passed over.
  EXPECT_EQ(r.err, "lumenrake: warning: frame 3 of " + path("seq.####.exr") +
                       " is not on disk; rendering the 3 found (--frames "
                       "chooses frames)\n");
  EXPECT_FALSE(written(3));
}

TEST_F(Sequence, FrameListsWithStepsAndQuiet) {
  struct Case {
    std::string frames;
    std::vector<int> expected;
  } cases[] = {
      {"1-4x3,2", {1, 2, 4}},
      {"4,1", {1, 4}},
  };
  for (const Case& c : cases) {
    for (int f : {1, 2, 4})
      fs::remove(path("out.000" + std::to_string(f) + ".png"));
    const ToolRun r = run(render({"--frames", c.frames, "--quiet"}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "") << c.frames;
    EXPECT_EQ(r.err, "") << c.frames;  // nor the points chosen
    for (int f : {1, 2, 4}) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), f) !=
                          c.expected.end();
      EXPECT_EQ(written(f), listed) << c.frames << " frame " << f;
    }
  }
}

TEST_F(Sequence, OnATerminalAProgressLineAndASummary) {
  const ToolRun r = testing::run_in_terminal(
      LUMENRAKE_TOOL, render({"--quiet", "--jobs", "1"}));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "") << "--quiet shows nothing on a terminal either";
  const ToolRun shown = testing::run_in_terminal(
      LUMENRAKE_TOOL, render({"--black", "0", "--white", "40"}));
  ASSERT_EQ(shown.code, 0) << shown.out;
  // Redrawn in place: a carriage return before each state of the line.
  EXPECT_NE(shown.out.find("\r[##########--------------------] 1/3 frames"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("] 3/3 frames, "), std::string::npos);
  EXPECT_NE(shown.out.find(" frames/s"), std::string::npos);
  EXPECT_EQ(shown.out.find("frame 1: "), std::string::npos);
  const std::regex summary(
      R"([\s\S]*\r\nlumenrake: 3 frames written, 0 failed, in [0-9.]+ s\r\n)");
  EXPECT_TRUE(std::regex_match(shown.out, summary)) << shown.out;
}

TEST_F(Sequence, ABrokenFrameLeavesTheSharedRangeToTheOthers) {
  std::ofstream(path("seq.0003.exr")) << "not an image";
  const ToolRun r = run(render({"--keep-going"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("frame 3: "), std::string::npos) << r.err;
  // The range says how many frames it came from.
  EXPECT_NE(r.err.find("(0.1% left out at each end) over 3 frames\n"),
            std::string::npos)
      << r.err;
  for (int f : {1, 2, 4}) EXPECT_TRUE(written(f)) << f;
}

// Without --keep-going a listed frame that is not there refuses the run
// before any frame is read; with it, that frame fails by itself.
TEST_F(Sequence, AListedFrameMissingFailsAloneWithKeepGoing) {
  const ToolRun r = run(render({"--frames", "1-4", "--keep-going", "--quiet"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "lumenrake: frame 3: " + path("seq.0003.exr") +
                       ": no such file\n"
                       "lumenrake: 3 of 4 frames written; failed: 3\n");
  for (int f : {1, 2, 4}) EXPECT_TRUE(written(f)) << f;
}

// The summary of a run that went on past failures names every failed
// frame: neighbours as a range, the others apart.
TEST_F(Sequence, TheSummaryNamesEveryFailedFrame) {
  std::ofstream(path("seq.0002.exr")) << "not an image";  // 3 is not there
  struct Case {
    std::vector<std::string> flags;
    std::string summary;  // the last line
    std::vector<int> written;
  } cases[] = {
      {{"--frames", "1-4", "--jobs", "2"},
       "lumenrake: 2 of 4 frames written; failed: 2-3\n",
       {1, 4}},
      {{"--frames", "1-7", "--jobs", "1"},
       "lumenrake: 2 of 7 frames written; failed: 2-3, 5-7\n",
       {1, 4}},
  };
  for (const Case& c : cases) {
    for (int f = 1; f <= 7; ++f)
      fs::remove(path("out.000" + std::to_string(f) + ".png"));
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--keep-going", "--quiet"});
    const ToolRun r = run(render(flags));
    EXPECT_EQ(r.code, 1);
    ASSERT_GE(r.err.size(), c.summary.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.summary.size()), c.summary)
        << r.err;
    for (int f = 1; f <= 7; ++f) {
      const bool listed =
          std::find(c.written.begin(), c.written.end(), f) != c.written.end();
      EXPECT_EQ(written(f), listed) << c.flags[1] << " frame " << f;
    }
  }
}

TEST_F(Sequence, ASingleInputGivesAnOutputPatternItsFrameNumber) {
  const ToolRun r = run(
      {"render", path("shot.0042.exr"), "-o", path("out.####.png"), "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(written(42));
  const ToolRun none =
      run({"render", path("plain.exr"), "-o", path("out.####.png")});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "lumenrake: " + path("out.####.png") +
                          ": a frame field in OUTPUT needs a frame number in "
                          "the name of " +
                          path("plain.exr") +
                          ", or an INPUT pattern such as shot.####.exr\n");
  EXPECT_FALSE(fs::exists(path("out.####.png")));
  const ToolRun missing =
      run({"render", path("none.####.exr"), "-o", path("out.####.png")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "lumenrake: " + path("none.####.exr") +
                             ": no files match the pattern\n");
}

TEST_F(Sequence, AFramesFileIsTheSingleRendersWhateverTheJobs) {
  // Tall enough for the PNG's rows to be deflated in several bands, which
  // frames rendered side by side encode on fewer threads each.
  testing::BlenderRender tall;
  tall.width = 24;
  tall.height = 400;
  tall.sky_rows = 20;
  for (const char* name : {"tall.0001.exr", "tall.0002.exr", "tall.0003.exr",
                           "tall.0004.exr", "tall.exr"}) {
    testing::write_blender_exr(path(name), tall);
  }
  auto bytes = [&](const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(run({"render", path("tall.exr"), "--black", "0", "--white", "40",
                 "-q", "-o", path("single.png")})
                .code,
            0);
  const std::string single = bytes("single.png");
  ASSERT_FALSE(single.empty());
  for (const char* jobs : {"1", "2", "4"}) {
    const ToolRun r =
        run({"render", path("tall.####.exr"), "--black", "0", "--white", "40",
             "--jobs", jobs, "-q", "-o", path("tall-out.####.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* frame : {"0001", "0002", "0003", "0004"}) {
      EXPECT_EQ(bytes(std::string("tall-out.") + frame + ".png"), single)
          << "--jobs " << jobs << ", frame " << frame;
    }
  }
}

// The passes converted on their way to the host (the colour's shared
// exponent, the IDs) go into bytes a worker keeps for its next frame: each
// frame of a sequence whose frames differ is still the frame rendered
// alone, at one job (every frame into the bytes of the one before) and at
// two.
TEST_F(Sequence, ConvertedPassesOfFramesThatDifferAreTheSingleRenders) {
  const int skies[] = {20, 150, 290, 399};
  for (int i = 0; i < 4; ++i) {
    testing::BlenderRender frame;
    frame.width = 24;
    frame.height = 400;
    frame.sky_rows = skies[i];
    testing::write_blender_exr(path("mix.000" + std::to_string(i + 1) + ".exr"),
                               frame);
  }
  auto bytes = [&](const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* channel : {"unclamped", "object-id", "material-id"}) {
    std::vector<std::string> single;
    for (int i = 1; i <= 4; ++i) {
      const std::string frame = "000" + std::to_string(i);
      const ToolRun r = run({"render", path("mix." + frame + ".exr"), "-c",
                             channel, "-q", "-o", path("one.png")});
      ASSERT_EQ(r.code, 0) << r.err;
      single.push_back(bytes("one.png"));
    }
    ASSERT_NE(single[0], single[3]) << channel;
    for (const char* jobs : {"1", "2"}) {
      const ToolRun r =
          run({"render", path("mix.####.exr"), "-c", channel, "--jobs", jobs,
               "-q", "-o", path("mix-out.####.png")});
      ASSERT_EQ(r.code, 0) << r.err;
      for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(bytes("mix-out.000" + std::to_string(i) + ".png"),
                  single[static_cast<std::size_t>(i - 1)])
            << channel << ", --jobs " << jobs << ", frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli

namespace lumenrake::cli {
namespace {

// Frames in flight share --max-memory: sixteen frames of 1080p, each of
// which needs about a tenth of 1G, render under it at the default jobs and
// at one job a frame (where dividing the limit by the jobs failed them
// all); a frame alone above the limit still fails, saying so. (A frame's
// estimate counts its decode threads' scratch, so the limit it fails under
// is well below the smallest share of cores it can get.)
TEST_F(Sequence, FramesInFlightShareTheMemoryLimit) {
  testing::BlenderRender hd;
  hd.width = 1920;
  hd.height = 1080;
  testing::write_blender_exr(path("hd.0001.exr"), hd);
  for (int f = 2; f <= 16; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "hd.%04d.exr", f);
    fs::copy_file(path("hd.0001.exr"), path(name));
  }
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "16"}}) {
    std::vector<std::string> args{"render",       path("hd.####.exr"),
                                  "-o",           path("hd.####.png"),
                                  "--max-memory", "1G",
                                  "--quiet"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (int f = 1; f <= 16; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "hd.%04d.png", f);
      EXPECT_TRUE(fs::exists(path(name))) << name;
      fs::remove(path(name));
    }
  }
  const ToolRun alone =
      run({"render", path("hd.####.exr"), "-o", path("hd.####.png"),
           "--max-memory", "16M", "--jobs", "16", "--quiet"});
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.err.find("the job needs about"), std::string::npos)
      << alone.err;
  EXPECT_NE(alone.err.find("above the memory limit of 16 MB"),
            std::string::npos)
      << alone.err;
}

// A sequence whose folder cannot be listed says so. Run as another user
// where the tests run as root (who may list any folder).
TEST_F(Sequence, AnUnreadableFolderSaysSo) {
  fs::create_directory(path("locked"));
  fs::copy_file(path("seq.0001.exr"), path("locked/seq.0001.exr"));
  fs::permissions(path("locked"), fs::perms::none);
  const std::vector<std::string> args{"render", path("locked/seq.####.exr"),
                                      "-o", path("out.####.png")};
  ToolRun r;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) {
      fs::permissions(path("locked"), fs::perms::owner_all);
      GTEST_SKIP() << "root, without setpriv to run as another user";
    }
    // The outputs' folder must take the other user's files.
    fs::permissions(dir_, fs::perms::all);
    std::vector<std::string> as_nobody{"--reuid=65534", "--regid=65534",
                                       "--clear-groups", LUMENRAKE_TOOL};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    r = testing::run_program("/usr/bin/setpriv", as_nobody, dir_);
  } else {
    r = run(args);
  }
  fs::permissions(path("locked"), fs::perms::owner_all);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(path("locked/") + ": cannot list the folder"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("no files match"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace lumenrake::cli

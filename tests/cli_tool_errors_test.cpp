// The tool's answers to bad input: one line on standard error naming the
// file or option, exit code 1 (2 for usage errors), and no output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

class ToolErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumenrake_cli_errors_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testing::write_tiny_exr(path("depth.exr"), 4, 3,
                            {{"Z", std::vector<float>(12, 5.0f)}});
    testing::write_tiny_exr(path("seq.0001.exr"), 4, 3,
                            {{"Z", std::vector<float>(12, 1.0f)}});
    std::ofstream(path("junk.exr")) << "not an image";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(ToolErrors, OneLineNamingTheFileOrOptionAndNoOutput) {
  const std::string out = path("out.png");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the whole line on standard error
  } cases[] = {
      {{"render", path("missing.exr"), "-o", out},
       1,
       "lumenrake: " + path("missing.exr") + ": no such file"},
      {{"render", path("depth.exr"), "-c", "object-id", "-o", out},
       1,
       "lumenrake: " + path("depth.exr") +
           ": no pass for object-id (see `lumenrake channels`, or --map "
           "object-id=NAME)"},
      {{"render", path("depth.exr"), "--map", "depth=Y", "-o", out},
       1,
       "lumenrake: " + path("depth.exr") + ": no channel \"Y\" (--map depth)"},
      {{"render", path("depth.exr"), "--layer", "Back", "-o", out},
       1,
       "lumenrake: " + path("depth.exr") +
           ": no layer \"Back\" (--layer; the file has no named layers)"},
      {{"render", path("seq.####.exr"), "--frames", "1-2", "-o",
        path("out.####.png")},
       1,
       "lumenrake: " + path("seq.0002.exr") +
           ": no such file (frame 2 of --frames 1-2)"},
      {{"render", path("depth.exr"), "--module", path("none.so"), "-o", out},
       1,
       "lumenrake: --module " + path("none.so") + ": no such file"},
      {{"probe", path("depth.exr"), "--at", "4,0"},
       1,
       "lumenrake: --at 4,0: outside the 4 x 3 layer of " + path("depth.exr")},
      {{"channels", path("missing.exr")},
       1,
       "lumenrake: " + path("missing.exr") + ": no such file"},
      {{"render", path("depth.exr"), "-c", "fog", "-o", out},
       2,
       "lumenrake: --channel: fog not in {depth,object-id,uv,normals,coverage,"
       "background,unclamped,material-id}"},
      {{"probe", path("depth.exr"), "--at", "3"},
       2,
       "lumenrake: --at 3: expected X,Y in layer pixels, such as 120,45"},
      {{"probe", path("depth.exr"), "--at", "1,x"},
       2,
       "lumenrake: --at 1,x: expected X,Y in layer pixels, such as 120,45"},
      {{"render", path("depth.exr"), "--bits", "32", "-o", out},
       2,
       "lumenrake: --bits 32: PNG holds 8 or 16 bits; write an .exr"},
      {{"render", path("depth.exr"), "--legacy", "-o", path("out.exr")},
       2,
       "lumenrake: --legacy: the render command renders 8 and 16 bits only"},
      {{"render", path("depth.exr"), "-o", path("out.tif")},
       2,
       "lumenrake: " + path("out.tif") + ": output must end in .png or .exr"},
      {{"render", path("depth.exr"), "--map", "fog=Z", "-o", out},
       2,
       "lumenrake: --map fog=Z: unknown channel type \"fog\" (one of depth, "
       "object-id, uv, normals, coverage, background, unclamped, material-id, "
       "dpaa)"},
      {{"render", path("seq.####.exr"), "--frames", "2-1", "-o",
        path("o.####.png")},
       2,
       "lumenrake: --frames 2-1: expected A-B with A <= B"},
      {{"render", path("depth.exr"), "--frames", "1-2", "-o", out},
       2,
       "lumenrake: " + path("depth.exr") +
           ": --frames needs a # run or %04d in INPUT"},
      {{"render", path("depth.exr"), "--black", "2e7", "-o", out},
       2,
       "lumenrake: --black: 2e7 is outside the effect's range -1e7 to 1e7"},
      {{"render", path("depth.exr"), "--black", "1e400", "-o", out},
       2,
       "lumenrake: --black: 1e400 is outside the effect's range -1e7 to 1e7"},
      {{"render", path("depth.exr"), "--jobs", "0", "-o", out},
       2,
       "lumenrake: --jobs: Value 0 not in range 1 to 256"},
      {{"render", path("depth.exr")}, 2, "lumenrake: --output is required"},
      // A bare `lumenrake` shows the usage instead (see below).
      {{"--"}, 2, "lumenrake: A subcommand is required"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const testing::ToolRun run = run_tool(c.args, dir_);
    EXPECT_EQ(run.code, c.code) << line << "\n" << run.err;
    EXPECT_EQ(run.err, c.message + "\n") << line;
    EXPECT_FALSE(fs::exists(out)) << line;
  }
  // Only the inputs remain: no partial or temporary output anywhere.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(ToolErrors, HelpListsEveryOptionWithItsDefault) {
  const testing::ToolRun help = run_tool({"render", "--help"}, dir_);
  EXPECT_EQ(help.code, 0);
  for (const char* text : {"-c,--channel",
                           "=depth",
                           "--black FLOAT",
                           "--white FLOAT",
                           "-10000 and 10000",
                           "--invert",
                           "--no-clamp",
                           "--antialias",
                           "--auto-range",
                           "--range-per-frame",
                           "--id-colours",
                           "--quiet",
                           "--bits",
                           "8 for .png, 32 for .exr",
                           "--downsample",
                           "=1",
                           "--legacy",
                           "--frames",
                           "--jobs",
                           "number of cores",
                           "--module",
                           "--layer",
                           "--map"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  struct Case {
    const char* command;
    std::vector<const char*> texts;
  } cases[] = {
      {"probe",
       {"--at", "--window", "=layer", "--downsample", "--module", "--map"}},
      {"channels", {"--layer", "--map"}},
      {"demo",
       {"--output", "=demo-out", "--size", "=960x540", "--scene-exr",
        "--module", "--jobs"}},
  };
  for (const Case& c : cases) {
    const testing::ToolRun run = run_tool({c.command, "--help"}, dir_);
    EXPECT_EQ(run.code, 0) << c.command;
    for (const char* text : c.texts) {
      EXPECT_NE(run.out.find(text), std::string::npos)
          << c.command << " " << text;
    }
  }
}

TEST_F(ToolErrors, BareCommandsShowTheirUsageAndVersionIsOne) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_starts, err_starts;
  } cases[] = {
      {{}, 2, "", "lumenrake: run the Lumenrake effect"},
      {{"render"}, 2, "", "Render one channel"},
      {{"probe"}, 2, "", "Print the effect's two info-panel lines"},
      {{"sheet"}, 2, "", "Render every channel a file holds"},
      {{"--version"}, 0, "lumenrake 1.6\n", ""},
  };
  for (const Case& c : cases) {
    const testing::ToolRun r = run_tool(c.args, dir_);
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << name;
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << name;
    EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << name;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("Usage: "), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli

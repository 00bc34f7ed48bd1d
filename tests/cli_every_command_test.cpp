// Every command of the built tool against every kind of file the tests
// make: a pass the file lacks is one line and exit 1 in each command, and
// no command ends on a signal or an internal error on any of the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

#include "support/blender_exr.h"
#include "support/crypto_exr.h"
#include "support/exr_fixtures.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::ToolRun;

// EveryCommand matches these names as strings to build the arguments. A name it has no branch for
// is run with the file alone, as channels is.
const char* const kCommands[] = {"render", "sheet", "probe", "channels",
                                 "view"};
// Render and probe are asked for these one at a time, and each name also becomes the name of that
// render's PNG.
const char* const kChannels[] = {"depth",     "object-id",  "uv",
                                 "normals",   "coverage",   "background",
                                 "unclamped", "material-id"};

// The files, made once for all cases in a folder of their own.
class Files : public ::testing::Test {
 public:
  // gtest calls this once for each suite built on the class, so MissingPass and EveryCommand each
  // start from a new folder and share these three files among their own cases.
  static void SetUpTestSuite() {
    // The process ID keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("lumenrake_every_command_" + std::to_string(::getpid()));
    // A process ID can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Single-layer RGBA and depth, as a renderer's beauty pass with Z.
    std::vector<float> ramp(12);
    // Twelve values for 4 x 3 pixels, from 0 to about 1.1, so the last ones lie above 1.
    for (int i = 0; i < 12; ++i) ramp[i] = 0.1f * i;
    testing::write_tiny_exr(path("rgbaz.exr"), 4, 3,
                            {{"R", ramp},
                             {"G", ramp},
                             {"B", ramp},
                             {"A", std::vector<float>(12, 1.0f)},
                             {"Z", ramp}});
    testing::write_blender_exr(path("blender.exr"));
    testing::write_stereo_exr(path("stereo.exr"));
  }
  // The cases make their scratch folders inside dir_, so this removes their outputs too.
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string path(const std::string& name) {
    return (dir_ / name).string();
  }
  // Static because the suite's setup and teardown run without a fixture object.
  static fs::path dir_;
};
fs::path Files::dir_;

// Runs a command; `view` is stopped with Ctrl-C once it serves (within a
// time limit), or ends by itself when it cannot start.
ToolRun run_command(const std::vector<std::string>& args,
                    const fs::path& scratch) {
  // The other commands end by themselves and need no signal.
  if (args.empty() || args[0] != "view")
    return testing::run_tool(args, scratch);
  // The callback is given the child's process ID and returns in one of two ways: early if the
  // child has already ended, or after sending it SIGINT.
  return testing::run_tool(args, scratch, [&](pid_t pid) {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // When the 30 seconds run out the loop just ends and SIGINT is still sent, so a view that
    // never reports serving is interrupted too.
    while (std::chrono::steady_clock::now() < limit) {
      // Must start zeroed: with WNOHANG, waitid also returns 0 while the child is still running,
      // and then only si_pid tells the two apart. WNOWAIT leaves an ended child to be waited for
      // again, so its exit status is not lost here.
      siginfo_t info{};
      // Ended already: left for the runner to collect.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info,
                   WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid)
        return;
      // The captured output is read afresh on each pass. The mention of Ctrl-C is taken as the
      // sign that view is serving and can be interrupted.
      if (testing::slurp(scratch / "tool.stdout").find("Ctrl-C") !=
          std::string::npos)
        break;
      // A pause of 20 ms allows at most about 1500 looks within the limit without keeping a core
      // busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGINT);
  });
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int lines_in(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// One command asking a file of one kind for a channel it has no pass for.
struct MissingCase {
  // Used three ways: its ending picks the input file, it names the scratch folder, and it is the
  // gtest case name. It must therefore be unique and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;  // "@" stands for the file
  int code;
  // Written with one "@" where the file's path goes and without the final newline, which the test
  // adds.
  std::string line;  // on standard error for 1, standard output for 0
};

// gtest finds this by argument-dependent lookup and prints the name in its messages instead of the
// struct's bytes.
void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

// Leaves the "@" in place for the test to fill in. For "uv" the line ends in "or --map uv=NAME)".
std::string no_pass(const std::string& kind) {
  return "lumenrake: @: no pass for " + kind + " (see `lumenrake channels`, " +
         "or --map " + kind + "=NAME)";
}

// Render and probe ask for the absent channel with -c. Sheet, channels and view get a --map that
// names a channel the file does not have, so their expected line is about that name and not about
// a pass.
const MissingCase kMissing[] = {
    // Single-layer RGBA and Z: no UV.
    {"RenderSingleLayer",
     {"render", "@", "-c", "uv", "-o", "out.png"},
     1,
     no_pass("uv")},
    {"ProbeSingleLayer",
     {"probe", "@", "--at", "1,1", "-c", "uv"},
     1,
     no_pass("uv")},
    {"SheetSingleLayer",
     {"sheet", "@", "--map", "uv=U,V", "-o", "s.png"},
     1,
     "lumenrake: @: no channel \"U\" (--map uv)"},
    {"ChannelsSingleLayer",
     {"channels", "@", "--map", "uv=U,V"},
     1,
     "lumenrake: @: no channel \"U\" (--map uv)"},
    {"ViewSingleLayer",
     {"view", "@", "--no-browser", "--map", "uv=U,V"},
     1,
     "lumenrake: @: no channel \"U\" (--map uv)"},
    // Blender's multilayer render: no background (environment) pass.
    {"RenderMultilayer",
     {"render", "@", "-c", "background", "-o", "out.png"},
     1,
     no_pass("background")},
    {"ProbeMultilayer",
     {"probe", "@", "--at", "1,1", "-c", "background"},
     1,
     no_pass("background")},
    {"SheetMultilayer",
     {"sheet", "@", "--map",
      "background=ViewLayer.Env.R,ViewLayer.Env.G,ViewLayer.Env.B", "-o",
      "s.png"},
     1,
     "lumenrake: @: no channel \"ViewLayer.Env.R\" (--map background)"},
    {"ChannelsMultilayer",
     {"channels", "@", "--map",
      "background=ViewLayer.Env.R,ViewLayer.Env.G,ViewLayer.Env.B"},
     1,
     "lumenrake: @: no channel \"ViewLayer.Env.R\" (--map background)"},
    {"ViewMultilayer",
     {"view", "@", "--no-browser", "--map",
      "background=ViewLayer.Env.R,ViewLayer.Env.G,ViewLayer.Env.B"},
     1,
     "lumenrake: @: no channel \"ViewLayer.Env.R\" (--map background)"},
    // The same render in two views.
    {"RenderStereo",
     {"render", "@", "-c", "background", "-o", "out.png"},
     1,
     no_pass("background")},
    {"ProbeStereo",
     {"probe", "@", "--at", "1,1", "-c", "background"},
     1,
     no_pass("background")},
    {"SheetStereo",
     {"sheet", "@", "--map", "background=Env.R,Env.G,Env.B", "-o", "s.png"},
     1,
     "lumenrake: @: no channel \"Env.R\" (--map background)"},
    {"ChannelsStereo",
     {"channels", "@", "--map", "background=Env.R,Env.G,Env.B"},
     1,
     "lumenrake: @: no channel \"Env.R\" (--map background)"},
    {"ViewStereo",
     {"view", "@", "--no-browser", "--map", "background=Env.R,Env.G,Env.B"},
     1,
     "lumenrake: @: no channel \"Env.R\" (--map background)"},
};

// Takes the shared files from one base and the table row from the other.
class MissingPass : public Files,
                    public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPass, OneLineAndItsExitCode) {
  const MissingCase& c = GetParam();
  const std::string name = c.name;
  // Chosen by the ending of the case name: RenderSingleLayer reads rgbaz.exr, ProbeMultilayer
  // reads blender.exr, and every other ending falls through to stereo.exr. A misspelt ending would
  // silently test the stereo file.
  const std::string file = path(name.ends_with("SingleLayer")  ? "rgbaz.exr"
                                : name.ends_with("Multilayer") ? "blender.exr"
                                                               : "stereo.exr");
  // A folder for each case, apart from the shared inputs, so that the emptiness check below sees
  // this case's outputs alone.
  const fs::path scratch = dir_ / c.name;
  fs::create_directories(scratch);
  // The file for "@", and outputs in the case's own folder.
  std::vector<std::string> args;
  // "@" turns into the input's path and a name ending in .png moves into the scratch folder; other
  // arguments pass unchanged. Outputs with another extension would land in the working directory,
  // where the check below cannot see them.
  for (const std::string& a : c.args) {
    args.push_back(a == "@"              ? file
                   : a.ends_with(".png") ? (scratch / a).string()
                                         : a);
  }
  const ToolRun r = run_command(args, scratch);
  std::string line = c.line;
  // Every expected line needs an "@": without one, find gives npos and replace throws
  // std::out_of_range.
  line.replace(line.find('@'), 1, file);
  EXPECT_EQ(r.code, c.code) << r.err;
  // Compared whole, so a second message or a missing newline fails as well as a wrong text.
  EXPECT_EQ(c.code == 0 ? r.out : r.err, line + "\n");
  if (c.code != 0) {
    EXPECT_EQ(r.out, "");
    // Nothing at all may remain, neither a partly written PNG nor the tool.stdout capture that
    // run_command reads while view runs.
    EXPECT_TRUE(fs::is_empty(scratch)) << "an output was left";
  }
}

// With the empty prefix the cases are listed as
// MissingPass.OneLineAndItsExitCode/RenderSingleLayer and so on.
INSTANTIATE_TEST_SUITE_P(, MissingPass, ::testing::ValuesIn(kMissing),
                         [](const auto& p) { return p.param.name; });

// One kind of file, as the tests make them.
struct Fixture {
  const char* name;
  // Given the path to create. It is called inside the test, so a fixture's file is made only when
  // its case runs.
  std::function<void(const std::string&)> write;
};

void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.name;
}

// Each entry adds a run of the whole command list. Files that cannot be read belong here too,
// since a refusal in one line is an accepted answer.
const Fixture kFixtures[] = {
    {"SinglePartNames",
     [](const std::string& p) {
       // Values outside the easy range: depths of -5 and 1e10, and the IDs 300 and 40000, which do
       // not fit in 8 bits.
       testing::write_tiny_exr(p, 4, 2,
                               {{"Z", {0, 25, 50, 100, -5, 200, 1e10f, 12}},
                                {"N.X", std::vector<float>(8, 0.5f)},
                                {"N.Y", std::vector<float>(8, -0.25f)},
                                {"N.Z", std::vector<float>(8, 1.0f)},
                                {"objectid", {300, 7, 9, 0, 0, 0, 0, 40000}},
                                {"ao", std::vector<float>(8, 1.0f)}});
     }},
    {"Blender", [](const std::string& p) { testing::write_blender_exr(p); }},
    {"BlenderCrop",
     [](const std::string& p) {
       // The 64 x 48 render then covers x 10 to 73 and y 6 to 53, inside the 96 x 72 display
       // window but not filling it.
       testing::BlenderRender r;
       r.origin_x = 10;
       r.origin_y = 6;
       r.display_width = 96;
       r.display_height = 72;
       r.with_attributes = true;
       testing::write_blender_exr(p, r);
     }},
    {"BlenderWithAntialiasedDepth",
     [](const std::string& p) {
       // The added plane has to hold as many values as the render has pixels, 64 * 48.
       testing::write_blender_exr(
           p, {}, {{"ViewLayer.DepthAA.Z", std::vector<float>(64 * 48, 7.0f)}});
     }},
    {"PixelTypesOffsetWindow",
     [](const std::string& p) { testing::write_typed_exr(p); }},
    {"MultilayerWithEnvironment",
     [](const std::string& p) {
       testing::write_tiny_exr(p, 4, 2,
                               {{"View.Depth.Z", std::vector<float>(8, 7.5f)},
                                {"View.IndexOB.X", std::vector<float>(8, 12)},
                                {"View.Env.R", std::vector<float>(8, 0.05f)},
                                {"View.Env.G", std::vector<float>(8, 0.5f)},
                                {"View.Env.B", std::vector<float>(8, 1.0f)}});
     }},
    {"Tiled", [](const std::string& p) { testing::write_tiled_exr(p); }},
    {"BeautyAndAuxParts",
     [](const std::string& p) {
       // Depth is in the second part only, and the first part has no channel but R.
       testing::write_parts(p, {{"beauty", "", 2, 1, {{"R", {1.0f, 2.0f}}}},
                                {"aux", "", 2, 1, {{"Z", {2.0f, 3.0f}}}}});
     }},
    {"OnePixel",
     [](const std::string& p) { testing::write_flat(p, 1, 1, {"Z"}, 1.0f); }},
    {"Dwaa",
     [](const std::string& p) {
       testing::write_flat(p, 64, 32, {"Z"}, 1.0f, Imf::DWAA_COMPRESSION);
     }},
    {"B44SeveralFloats",
     [](const std::string& p) {
       // Neither 37 nor 21 divides by 4, the side of a B44 pixel block.
       testing::write_flat(p, 37, 21, {"N.X", "N.Y", "N.Z", "Z"}, 1.0f,
                           Imf::B44_COMPRESSION);
     }},
    {"Cryptomatte", [](const std::string& p) { testing::write_crypto_exr(p); }},
    {"ControlBytesInNames",
     [](const std::string& p) {
       // The hex escape stops at "[", which is no hex digit, so the name is Z, the ESC byte and
       // the text "[31m", a terminal's colour sequence.
       testing::write_flat(p, 2, 1, {"Z\x1b[31m"}, 1.0f);
     }},
    {"DeepPartFirst",
     [](const std::string& p) { testing::write_deep_first(p); }},
    {"ClashingPartNames",
     [](const std::string& p) { testing::write_clashing_parts(p); }},
    {"Stereo", [](const std::string& p) { testing::write_stereo_exr(p); }},
    {"StereoDefaultViewUnnamed",
     [](const std::string& p) { testing::write_stereo_exr(p, {}, true); }},
    {"StereoParts",
     [](const std::string& p) { testing::write_stereo_parts_exr(p); }},
    {"TwoViewLayers",
     [](const std::string& p) { testing::write_two_layers_exr(p); }},
    {"NoPass",
     [](const std::string& p) {
       testing::write_flat(p, 2, 2, {"AO.X"}, 1.0f);
     }},
    {"Truncated",
     [](const std::string& p) {
       testing::write_blender_exr(p);
       // The header stays readable and the pixel data ends early, so the fault shows up only once
       // pixels are read.
       fs::resize_file(p, fs::file_size(p) - 64);
     }},
    {"NotAnImage",
     [](const std::string& p) { std::ofstream(p) << "not an image\n"; }},
};

class EveryCommand : public Files,
                     public ::testing::WithParamInterface<Fixture> {};

// Every command, and render and probe with every channel: each either does
// its work (exit 0) or refuses with one line (exit 1); nothing ends on a
// signal or an internal error.
TEST_P(EveryCommand, AnswersOrRefusesWithOneLine) {
  const Fixture& f = GetParam();
  const fs::path scratch = dir_ / f.name;
  fs::create_directories(scratch);
  const std::string file = (scratch / "in.exr").string();
  f.write(file);
  // Built in full before anything runs: 8 renders, 9 probes and one each of sheet, channels and
  // view, then 4 with a view or layer named, 24 in all for each file.
  std::vector<std::vector<std::string>> runs;
  for (const char* command : kCommands) {
    const std::string c = command;
    if (c == "render" || c == "probe") {
      for (const char* channel : kChannels) {
        if (c == "render") {
          // The output path must stay the last argument, because the checks below find the file
          // through args.back().
          runs.push_back(
              {c, file, "-c", channel, "-o",
               (scratch / (std::string(channel) + ".png")).string()});
        } else {
          runs.push_back({c, file, "--at", "0,0", "-c", channel, "--raw"});
        }
      }
      if (c == "probe") runs.push_back({c, file, "--at", "0,0", "-c", "all"});
    } else if (c == "sheet") {
      runs.push_back({c, file, "-o", (scratch / "sheet.png").string()});
    } else if (c == "view") {
      runs.push_back({c, file, "--no-browser"});
    } else {
      runs.push_back({c, file});
    }
  }
  // A view and a layer named, which most of the files lack.
  runs.push_back({"channels", file, "--view", "right"});
  runs.push_back(
      {"probe", file, "--at", "0,0", "-c", "all", "--view", "right"});
  runs.push_back({"view", file, "--no-browser", "--view", "right"});
  runs.push_back({"render", file, "--layer", "FarOnly", "-o",
                  (scratch / "layer.png").string()});
  for (const std::vector<std::string>& args : runs) {
    std::string what;
    for (const std::string& a : args) what += a + " ";
    const ToolRun r = run_command(args, scratch);
    // Exit code 2, the tool's answer to wrong usage, fails here as well. The assertion ends the
    // fixture's remaining runs, as the checks below only know 0 and 1.
    ASSERT_TRUE(r.code == 0 || r.code == 1) << what << r.code << "\n" << r.err;
    if (r.code == 1) {
      EXPECT_EQ(lines_in(r.err), 1) << what << r.err;
      // An rfind that starts at 0 can match only at the beginning, so this is a test of the
      // prefix.
      EXPECT_EQ(r.err.rfind("lumenrake: ", 0), 0u) << what << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << what;
      if (args[0] == "render") {
        // Each render in the list has its own PNG name, so a file found here cannot be left from
        // an earlier run in the loop.
        EXPECT_FALSE(fs::exists(args.back())) << what;
      }
      continue;
    }
    if (args[0] == "render" || args[0] == "sheet") {
      EXPECT_TRUE(fs::exists(args.back())) << what;
    } else if (args[0] == "probe") {
      // At least the line with the coordinates and one with a value.
      EXPECT_GE(lines_in(r.out), 2) << what << r.out;
    } else if (args[0] == "channels") {
      EXPECT_EQ(r.out.rfind(file + ": ", 0), 0u) << what << r.out;
    } else {
      // Exit 0 alone would also fit a view that ended without serving; the printed text shows that
      // it got that far.
      EXPECT_NE(r.out.find("Ctrl-C"), std::string::npos) << what << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, EveryCommand, ::testing::ValuesIn(kFixtures),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lumenrake::cli

// The tool's answers to bad input: one line on standard error naming the
// file or option, exit code 1 (2 for usage errors), and no output file.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "diagnostics/errors.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

// Gives a test a directory of its own holding exactly three inputs: a 4 x 3 depth file, frame 1 of
// a sequence and a file that is no image. The parameterised test below counts the directory's
// entries and expects 3, so a file added to SetUp changes that count too.
class ToolErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the test program apart, and the test's name keeps apart the
    // tests within one run, so they can go in parallel without sharing files.
    dir_ = fs::temp_directory_path() /
           ("lumenrake_cli_errors_" + std::to_string(::getpid()) + "_" +
            test_name());
    // A killed run leaves its directory behind, and process ids come round again; leftovers would
    // spoil the count of files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // One float per pixel, 4 * 3 = 12. The file has a Z channel and no other, which is why asking
    // it for object-id or for a channel "Y" must fail.
    testing::write_tiny_exr(path("depth.exr"), 4, 3,
                            {{"Z", std::vector<float>(12, 5.0f)}});
    // Frame 2 is left out on purpose: `--frames 1-2` has to get past frame 1 and then report
    // seq.0002.exr.
    testing::write_tiny_exr(path("seq.0001.exr"), 4, 3,
                            {{"Z", std::vector<float>(12, 1.0f)}});
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a tool can read the file.
    std::ofstream(path("junk.exr")) << "not an image";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The test's name, fit for a directory name ("Case/Name" has a slash).
  static std::string test_name() {
    // A parameterised test is called "OneLineNamingTheFileOrOptionAndNoOutput/MissingInput" here.
    // With the slash kept, dir_ would be a folder inside another one, and TearDown would remove
    // the inner folder and leave the outer one.
    std::string name =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    return name;
  }
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// One bad invocation; "@/" in the arguments and the message stands for the
// test's own directory.
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::vector<std::string> args;
  int code;
  // Written without the final newline, which the test adds before comparing.
  std::string message;  // the whole line on standard error
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ErrorCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// Code 2 marks a command line that is wrong in itself, code 1 one that fails against the files
// named. So `--at 3` gives 2, while `--at 4,0` is well formed and gives 1: the layer is 4 wide,
// its columns run from 0 to 3. 1e400 is too large for a double and must still get the same range
// message as 2e7.
const ErrorCase kErrorCases[] = {
    {"MissingInput",
     {"render", "@/missing.exr", "-o", "@/out.png"},
     1,
     "lumenrake: @/missing.exr: no such file"},
    {"NoPassForChannel",
     {"render", "@/depth.exr", "-c", "object-id", "-o", "@/out.png"},
     1,
     "lumenrake: @/depth.exr: no pass for object-id (see `lumenrake channels`, "
     "or --map object-id=NAME)"},
    {"MappedChannelMissing",
     {"render", "@/depth.exr", "--map", "depth=Y", "-o", "@/out.png"},
     1,
     "lumenrake: @/depth.exr: no channel \"Y\" (--map depth)"},
    {"NoSuchLayer",
     {"render", "@/depth.exr", "--layer", "Back", "-o", "@/out.png"},
     1,
     "lumenrake: @/depth.exr: no layer \"Back\" (--layer; the file has no "
     "named layers)"},
    {"MissingFrameOfSequence",
     {"render", "@/seq.####.exr", "--frames", "1-2", "-o", "@/out.####.png"},
     1,
     "lumenrake: @/seq.0002.exr: no such file (frame 2 of --frames 1-2)"},
    {"MissingModule",
     {"render", "@/depth.exr", "--module", "@/none.so", "-o", "@/out.png"},
     1,
     "lumenrake: --module @/none.so: no such file"},
    {"MalformedMaxMemory",
     {"probe", "@/depth.exr", "--at", "0,0", "--max-memory", "lots"},
     2,
     "lumenrake: --max-memory lots: expected a size such as 512M or 1.5G"},
    {"ProbeOutsideLayer",
     {"probe", "@/depth.exr", "--at", "4,0"},
     1,
     "lumenrake: --at 4,0: outside the 4 x 3 layer of @/depth.exr"},
    {"ChannelsOfMissingFile",
     {"channels", "@/missing.exr"},
     1,
     "lumenrake: @/missing.exr: no such file"},
    {"ProbeOfAPattern",
     {"probe", "@/depth.####.exr", "--at", "0,0"},
     1,
     "lumenrake: @/depth.####.exr: no such file (this command reads one "
     "file: name a frame)"},
    {"UnknownChannel",
     {"render", "@/depth.exr", "-c", "fog", "-o", "@/out.png"},
     2,
     "lumenrake: --channel: fog not in {depth,object-id,uv,normals,coverage,"
     "background,unclamped,material-id}"},
    {"ProbeAtWithoutY",
     {"probe", "@/depth.exr", "--at", "3"},
     2,
     "lumenrake: --at 3: expected X,Y in layer pixels, such as 120,45"},
    {"ProbeAtNotANumber",
     {"probe", "@/depth.exr", "--at", "1,x"},
     2,
     "lumenrake: --at 1,x: expected X,Y in layer pixels, such as 120,45"},
    {"PngAt32Bits",
     {"render", "@/depth.exr", "--bits", "32", "-o", "@/out.png"},
     2,
     "lumenrake: --bits 32: PNG holds 8 or 16 bits; write an .exr"},
    {"LegacyAt32Bits",
     {"render", "@/depth.exr", "--legacy", "-o", "@/out.exr"},
     2,
     "lumenrake: --legacy: the render command renders 8 and 16 bits only"},
    {"UnknownOutputType",
     {"render", "@/depth.exr", "-o", "@/out.tif"},
     2,
     "lumenrake: @/out.tif: output must end in .png or .exr"},
    {"MapOfUnknownType",
     {"render", "@/depth.exr", "--map", "fog=Z", "-o", "@/out.png"},
     2,
     "lumenrake: --map fog=Z: unknown channel type \"fog\" (one of depth, "
     "object-id, uv, normals, coverage, background, unclamped, material-id, "
     "dpaa)"},
    {"FramesBackwards",
     {"render", "@/seq.####.exr", "--frames", "2-1", "-o", "@/o.####.png"},
     2,
     "lumenrake: --frames 2-1: a range runs from low to high"},
    {"FramesWithoutPattern",
     {"render", "@/depth.exr", "--frames", "1-2", "-o", "@/out.png"},
     2,
     "lumenrake: @/depth.exr: --frames needs a # run or %04d in INPUT"},
    {"BlackOutOfRange",
     {"render", "@/depth.exr", "--black", "2e7", "-o", "@/out.png"},
     2,
     "lumenrake: --black: 2e7 is outside the effect's range -1e7 to 1e7"},
    {"BlackBeyondDouble",
     {"render", "@/depth.exr", "--black", "1e400", "-o", "@/out.png"},
     2,
     "lumenrake: --black: 1e400 is outside the effect's range -1e7 to 1e7"},
    {"NoJobs",
     {"render", "@/depth.exr", "--jobs", "0", "-o", "@/out.png"},
     2,
     "lumenrake: --jobs: Value 0 not in range 1 to 256"},
    {"OutputMissing",
     {"render", "@/depth.exr"},
     2,
     "lumenrake: --output is required"},
    // A bare `lumenrake` shows the usage instead (see below).
    {"NoSubcommand", {"--"}, 2, "lumenrake: A subcommand is required"},
};

class ToolErrorLine : public ToolErrors,
                      public ::testing::WithParamInterface<ErrorCase> {
 protected:
  // Serves the arguments and the expected message alike, since the directory's name differs from
  // run to run and cannot be written in the table.
  std::string in_dir(const std::string& text) const {
    return testing::in_folder(text, dir_);
  }
};

TEST_P(ToolErrorLine, OneLineNamingTheFileOrOptionAndNoOutput) {
  const ErrorCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(in_dir(a));
  const testing::ToolRun run = run_tool(args, dir_);
  // The tool's own message is added to a failure, as a wrong code alone says little about what
  // happened.
  EXPECT_EQ(run.code, c.code) << run.err;
  // Compares the whole of standard error, so a second line, a missing newline or a changed word
  // fails the case.
  EXPECT_EQ(run.err, in_dir(c.message) + "\n");
  // Only the inputs remain: no partial or temporary output anywhere.
  std::size_t files = 0;
  // Looks at the top level without descending; a folder left behind would still count as one
  // entry.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  // The three are depth.exr, seq.0001.exr and junk.exr from SetUp.
  EXPECT_EQ(files, 3u);
}

INSTANTIATE_TEST_SUITE_P(, ToolErrorLine, ::testing::ValuesIn(kErrorCases),
                         [](const auto& p) { return p.param.name; });

// A frame of a sequence that its settings refuse is named in the user's
// terms, as a single file is (the session's own words stay inside).
TEST_F(ToolErrors, ASettingRefusedForAFrameNamesTheOption) {
  // No --frames is given, so the frames come from the files that match the pattern, here frame 1
  // alone. A factor of 5 is larger than both sides of the 4 x 3 layer.
  const testing::ToolRun run =
      run_tool({"render", path("seq.####.exr"), "--downsample", "5", "-o",
                path("out.####.png")},
               dir_);
  EXPECT_EQ(run.code, 1);
  // The newline belongs to the searched text, so the message must end there, while other lines may
  // stand around it.
  EXPECT_NE(run.err.find("lumenrake: frame 1: --downsample 5: leaves no "
                         "pixels of the 4 x 3 layer\n"),
            std::string::npos)
      << run.err;
  // These are the inner words that must not reach the user in place of the option's name.
  EXPECT_EQ(run.err.find("downsample factor"), std::string::npos) << run.err;
}

TEST_F(ToolErrors, HelpListsEveryOptionWithItsDefault) {
  const testing::ToolRun help = run_tool({"render", "--help"}, dir_);
  EXPECT_EQ(help.code, 0);
  // Short pieces are searched for, not whole lines, so the help can be laid out anew as long as
  // the options, their defaults and the key phrases stay. Pieces such as "=depth" and "=1" are the
  // defaults as the help prints them.
  for (const char* text : {"-c,--channel",     "=depth",
                           "--black FLOAT",    "--white FLOAT",
                           "-10000 and 10000", "--invert",
                           "--no-clamp",       "--antialias",
                           "--auto-range",     "--range-per-frame",
                           "--id-colours",     "full value of 32768",
                           "--grey",           "--quiet",
                           "--bits",           "8 for .png, 32 for .exr",
                           "--downsample",     "=1",
                           "--legacy",         "--frames",
                           "1-100x2,150",      "--jobs",
                           "number of cores",  "--module",
                           "--layer",          "--map",
                           "--view",           "default view"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  struct Case {
    const char* command;
    std::vector<const char*> texts;
  } cases[] = {
      {"probe",
       {"--at", "top left of the data window", "--origin", "bottom-left",
        "--raw", "all", "--window", "=layer", "--downsample", "--module",
        "--map"}},
      {"sheet", {"--output", "--auto-range", "--id-colours", "--quiet"}},
      {"channels", {"--layer", "--map", "--view"}},
      {"demo",
       {"--output", "=demo-out", "--size", "=960x540", "--scene-exr",
        "--stereo-exr", "--module", "--jobs"}},
  };
  // The other commands get the same check, each with its own list; the command is put in the
  // failure text since several share an option.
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
  // Standard output and standard error are compared by their beginnings, which leaves the rest of
  // the usage text free to change. An empty beginning matches whatever was printed.
  for (const Case& c : cases) {
    const testing::ToolRun r = run_tool(c.args, dir_);
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << name;
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << name;
    EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << name;
    // Asking for the version succeeds and prints no usage, so this applies to the bare commands:
    // "Usage: lumenrake render [OPTIONS]" for `render`, and "Usage: lumenrake [OPTIONS]" with no
    // command at all.
    if (c.code == 2) {
      // The usage line as the user types the command.
      const std::string usage = "Usage: lumenrake " +
                                (c.args.empty() ? "" : name + " ") +
                                "[OPTIONS]";
      EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
    }
  }
}

// Each kind of error ends with its own exit code and one line; a broken
// invariant is not taken for bad input.
TEST(ToolExitCodes, EachKindOfErrorHasItsCode) {
  // An exception_ptr can hold any thrown object, so even a plain int fits in the table beside the
  // tool's own error types.
  struct Case {
    std::exception_ptr error;
    int code;
    const char* line;
  };
  // std::out_of_range derives from std::logic_error, and both must end as an internal error with
  // code 70. Running out of memory counts with the input errors, code 1. The thrown 42 has no
  // what(), so a fixed phrase stands in for its text.
  const Case cases[] = {
      {std::make_exception_ptr(UsageError("--bits 7: no")), 2,
       "lumenrake: --bits 7: no\n"},
      {std::make_exception_ptr(InputError("a.exr: no such file")), 1,
       "lumenrake: a.exr: no such file\n"},
      {std::make_exception_ptr(std::bad_alloc()), 1,
       "lumenrake: out of memory\n"},
      {std::make_exception_ptr(std::out_of_range("vector::at")), 70,
       "lumenrake: internal error: vector::at\n"},
      {std::make_exception_ptr(std::logic_error("row past the end")), 70,
       "lumenrake: internal error: row past the end\n"},
      {std::make_exception_ptr(42), 70,
       "lumenrake: internal error: an unknown exception\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of the capture. Fetching the captured text ends the
    // capture, which must happen before the next round begins another, as GoogleTest allows one at
    // a time.
    const int code = report_error(c.error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(code, c.code) << c.line;
  }
}

}  // namespace
}  // namespace lumenrake::cli

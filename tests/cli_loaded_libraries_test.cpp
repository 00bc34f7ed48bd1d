// The shared objects each command of the built tool loads: the libraries
// only some commands need (OpenEXR's C++ library for EXR output, the
// viewer's HTTP transport with libssl and libcrypto, the label font's
// FreeType and fontconfig) are loaded by those commands and by no other.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tiny_exr.h"
#include "support/tool_dir.h"

namespace lumenrake::cli {
namespace {

using testing::ToolRun;

// The shared objects the dynamic loader reports loading (LD_DEBUG=files),
// by file name, with or without the folder they were found in.
std::set<std::string> loaded_files(const std::string& debug_output) {
  std::set<std::string> files;
  std::istringstream lines(debug_output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("needed by") == std::string::npos &&
        line.find("dynamically loaded by") == std::string::npos) {
      continue;
    }
    const std::size_t at = line.find("file=");
    if (at == std::string::npos) continue;
    const std::size_t start = at + 5;
    const std::string file =
        line.substr(start, line.find_first_of(" \t", start) - start);
    files.insert(file.substr(file.rfind('/') + 1));
  }
  return files;
}

bool loads(const std::set<std::string>& files, const std::string& prefix) {
  for (const std::string& f : files)
    if (f.rfind(prefix, 0) == 0) return true;
  return false;
}

class LoadedLibraries : public testing::ToolDirTest {
 protected:
  void SetUp() override {
    ToolDirTest::SetUp();
    testing::write_tiny_exr(path("tiny.exr"), 2, 1, {{"Z", {1.0f, 2.0f}}});
  }

  // The files the tool loads for `args`; the run must succeed.
  std::set<std::string> files_loaded_by(std::vector<std::string> args) const {
    args.insert(args.begin(), {"LD_DEBUG=files", LUMENRAKE_TOOL});
    const ToolRun r = testing::run_program("/usr/bin/env", args, dir_);
    EXPECT_EQ(r.code, 0) << r.err;
    return loaded_files(r.err);
  }
};

TEST_F(LoadedLibraries, EachCommandLoadsOnlyWhatItNeeds) {
  const std::string exr_cxx = "libOpenEXR-3_1.so";
  const std::string encoder = "lumenrake_exr_encoder.so";
  const std::string effect = "lumenrake.so";
  const std::string face = "lumenrake_label_face.so";
  const std::vector<std::string> never_here = {"lumenrake_view_http.so",
                                               "libssl.so", "libcrypto.so"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> loaded;
    std::vector<std::string> not_loaded;
  } cases[] = {
      {{"--version"}, {}, {exr_cxx, encoder, effect, face, "libfreetype"}},
      {{"render", path("tiny.exr"), "-q", "-o", path("out.png")},
       {effect},
       {exr_cxx, encoder, face, "libfreetype", "libfontconfig"}},
      {{"channels", path("tiny.exr")}, {}, {exr_cxx, encoder, face}},
      {{"render", path("tiny.exr"), "-q", "-o", path("out.exr")},
       {effect, encoder, exr_cxx},
       {face, "libfreetype", "libfontconfig"}},
      {{"sheet", path("tiny.exr"), "-q", "-o", path("sheet.png")},
       {effect, face, "libfreetype"},
       {exr_cxx, encoder}},
  };
  for (const Case& c : cases) {
    const std::set<std::string> files = files_loaded_by(c.args);
    const std::string command = c.args.front();
    ASSERT_TRUE(loads(files, "libc.so")) << command;
    for (const std::string& name : c.loaded)
      EXPECT_TRUE(loads(files, name)) << command << " does not load " << name;
    for (const std::string& name : c.not_loaded)
      EXPECT_FALSE(loads(files, name)) << command << " loads " << name;
    for (const std::string& name : never_here)
      EXPECT_FALSE(loads(files, name)) << command << " loads " << name;
  }
}

}  // namespace
}  // namespace lumenrake::cli

/*
 * Gives each test an empty directory under the system's temporary one: SetUp makes it, path()
 * names files in it, run() has the tool's output captured there, and TearDown deletes it with all
 * it holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace lumenrake::cli::testing {

// A test of the built tool in a scratch directory of its own, removed
// afterwards.
class ToolDirTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides this must call it before using path() or run(), since dir_ is
  // empty until then.
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart: test Foo in process
    // 4242 gets lumenrake_4242_Foo. The suite's name is not part of it, so tests of the same name
    // in one process use the same path, one after the other.
    dir_ = std::filesystem::temp_directory_path() /
           ("lumenrake_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that died before TearDown may have left files under this
    // very name. Removing a path that doesn't exist is no error.
    std::filesystem::remove_all(dir_);
    // A value-parameterised test has a slash in its name, as in Works/0, so more than one level
    // may have to be made.
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Joins the names only and creates nothing. An absolute `name` would replace dir_ altogether.
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  // The tool keeps the test process's working directory, as run_tool doesn't switch to the scratch
  // folder, so file arguments should be built with path(). The names tool.stdout and tool.stderr
  // in dir_ are taken: each run overwrites them and then removes them.
  ToolRun run(const std::vector<std::string>& args) const {
    return run_tool(args, dir_);
  }
  std::filesystem::path dir_;
};

}  // namespace lumenrake::cli::testing

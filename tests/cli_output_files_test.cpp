// How the tool's outputs reach their targets: through a temporary file that
// only this run can have created, with the mode and owner a target keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/tiny_exr.h"
#include "support/tool_runner.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ToolRun;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumenrake_cli_output_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testing::write_tiny_exr(path("small.exr"), 4, 3,
                            {{"Z", std::vector<float>(12, 5.0f)}});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  std::vector<fs::path> temporaries() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind(".lr-", 0) == 0)
        out.push_back(entry.path());
    }
    return out;
  }
  // Kills renders of a large file at growing delays until one is killed
  // while writing, and returns the temporary file it leaves behind.
  fs::path killed_while_writing() {
    const std::vector<std::string> args{
        "render", path("big.exr"), "--bits", "32", "-o", path("out.exr")};
    const auto before = temporaries();
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Delays run up and start again, so that a run whose write comes
    // earlier or later than the last is caught as well.
    for (int delay_ms = 0; std::chrono::steady_clock::now() < give_up;
         delay_ms = (delay_ms + 7) % 400) {
      run_tool(args, dir_, [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(pid, SIGKILL);
      });
      for (const fs::path& t : temporaries()) {
        if (std::find(before.begin(), before.end(), t) == before.end())
          return t;
      }
    }
    return {};
  }
  fs::path dir_;
};

TEST_F(OutputFiles, TheTemporaryFileIsPrivateAndItsNameCannotBeGuessed) {
  testing::write_tiny_exr(path("big.exr"), 2500, 2500,
                          {{"Z", std::vector<float>(2500 * 2500, 1.0f)}});
  const fs::path first = killed_while_writing();
  if (first.empty()) GTEST_SKIP() << "no run was caught while writing";
  struct stat st {};
  ASSERT_EQ(::lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // .lr-<hash of the target's name>-<pid>-<64 random bits>
  const std::regex form(R"(\.lr-[0-9a-f]{16}-[0-9]+-([0-9a-f]{16}))");
  std::smatch first_match;
  const std::string first_name = first.filename().string();
  ASSERT_TRUE(std::regex_match(first_name, first_match, form)) << first_name;
  const fs::path second = killed_while_writing();
  if (!second.empty()) {
    const std::string second_name = second.filename().string();
    std::smatch second_match;
    ASSERT_TRUE(std::regex_match(second_name, second_match, form));
    EXPECT_NE(first_match[1].str(), second_match[1].str());
  }
  // A finished run to the same target sweeps up what killed runs left.
  EXPECT_EQ(
      run_tool({"render", path("small.exr"), "-o", path("out.exr")}, dir_).code,
      0);
  EXPECT_EQ(temporaries(), std::vector<fs::path>{});
}

TEST_F(OutputFiles, ANewTargetTakesTheUmaskAndAReplacedOneKeepsItsMode) {
  for (const char* name : {"new.png", "new.exr"}) {
    const mode_t old_mask = ::umask(027);
    const ToolRun run =
        run_tool({"render", path("small.exr"), "-o", path(name)}, dir_);
    ::umask(old_mask);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(fs::status(path(name)).permissions(), fs::perms::owner_read |
                                                        fs::perms::owner_write |
                                                        fs::perms::group_read)
        << name;
    ::chmod(path(name).c_str(), 0604);
    ASSERT_EQ(
        run_tool({"render", path("small.exr"), "-o", path(name)}, dir_).code,
        0);
    struct stat st {};
    ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << name;
  }
}

// Root replacing another user's file gives it back to that user, instead of
// leaving the user a file of root's.
TEST_F(OutputFiles, AReplacedTargetKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as others";
  constexpr uid_t kOther = 4242;
  constexpr gid_t kOtherGroup = 4343;
  for (const char* name : {"theirs.png", "theirs.exr"}) {
    ASSERT_EQ(
        run_tool({"render", path("small.exr"), "-o", path(name)}, dir_).code,
        0);
    ASSERT_EQ(::chown(path(name).c_str(), kOther, kOtherGroup), 0);
    ::chmod(path(name).c_str(), 0640);
    const ToolRun run =
        run_tool({"render", path("small.exr"), "-o", path(name)}, dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("owner"), std::string::npos) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther) << name;
    EXPECT_EQ(st.st_gid, kOtherGroup) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// The target is replaced, never written into: a file that shares the
// target's data (a hard link to it) keeps its old bytes, and a write that
// fails part way leaves the old target as it was.
TEST_F(OutputFiles, ATargetIsReplacedNotWrittenInto) {
  std::vector<float> noise(256 * 256);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = float((i * 7919) % 1000) / 1000.0f;
  }
  testing::write_tiny_exr(path("noise.exr"), 256, 256,
                          {{"N.X", noise}, {"N.Y", noise}, {"N.Z", noise}});
  const std::string kOld = "the old target's bytes\n";
  auto put_old = [&](const std::string& file) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << kOld;
  };
  for (const char* name : {"out.png", "out.exr"}) {
    const std::string other = path(std::string("other-") + name);
    fs::remove(path(name));
    fs::remove(other);
    put_old(path(name));
    fs::create_hard_link(path(name), other);
    const ToolRun run = run_tool(
        {"render", path("noise.exr"), "-c", "normals", "-o", path(name)}, dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(testing::slurp(other), kOld) << name;
    EXPECT_NE(testing::slurp(path(name)), kOld) << name;
    EXPECT_FALSE(fs::equivalent(path(name), other)) << name;

    // The file size limit, as a full disk would, fails the write after
    // its first bytes.
    fs::remove(other);
    put_old(path(name));
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const ToolRun failed = run_tool(
        {"render", path("noise.exr"), "-c", "normals", "-o", path(name)}, dir_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(failed.code, 1) << name;
    EXPECT_NE(failed.err.find("cannot write"), std::string::npos) << failed.err;
    EXPECT_EQ(testing::slurp(path(name)), kOld) << name;
    EXPECT_EQ(temporaries(), std::vector<fs::path>{}) << name;
  }
}

}  // namespace
}  // namespace lumenrake::cli

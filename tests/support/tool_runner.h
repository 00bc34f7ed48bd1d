#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumenrake::cli::testing {

// What one run of the built `lumenrake` binary printed and gave.
struct ToolRun {
  int code = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  long peak_kb = 0;        // the child's peak resident size
  bool timed_out = false;  // killed at its time limit (a test failure)
};

// How long one run of a program in a test may take before it is killed and
// the test fails: far beyond any run of the tests, even under ASan, but
// well within CTest's own limit, so that a run that hangs is named.
inline constexpr std::chrono::seconds kRunTimeLimit{120};

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_in(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

// Milliseconds left until `deadline` (0 once it has passed), for poll().
inline int ms_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// Waits for child `pid` to end, until `deadline`; past it the child is
// killed (and reaped) and the answer is false. `status` and `usage` are
// those of wait4.
inline bool wait_until(pid_t pid, Deadline deadline, int* status,
                       struct rusage* usage = nullptr) {
  // Polled with a growing pause: a short run is seen at once, a long one
  // costs little.
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    const pid_t ended = wait4(pid, status, WNOHANG, usage);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) return true;  // no such child
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  ::kill(pid, SIGKILL);
  wait4(pid, status, 0, usage);
  return false;
}

inline std::string command_line(const std::string& program,
                                const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) line += " " + a;
  return line;
}

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program` with `args`, standard output and error captured in files
// of `scratch`, standard input closed; in `scratch` as the working
// directory when `in_scratch`. `while_running`, when given, is called with
// the child's id before the run is waited for (to signal it).
inline ToolRun run_program(
    const std::string& program, const std::vector<std::string>& args,
    const std::filesystem::path& scratch, bool in_scratch = false,
    const std::function<void(pid_t)>& while_running = {}) {
  const std::string out_file = (scratch / "tool.stdout").string();
  const std::string err_file = (scratch / "tool.stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_scratch) {
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
  }
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                  environ) == 0) {
    const Deadline deadline = deadline_in(kRunTimeLimit);
    if (while_running) while_running(pid);
    int status = 0;
    struct rusage usage {};
    run.timed_out = !wait_until(pid, deadline, &status, &usage);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(out_file);
  run.err = slurp(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  if (run.timed_out) {
    ADD_FAILURE() << command_line(program, args) << ": killed after "
                  << kRunTimeLimit.count() << " s";
  }
  return run;
}

// Runs `program` with standard input, output and error on a terminal of
// its own (a pseudo-terminal), as a user at a shell would; gives all it
// printed, terminal control sequences and all.
inline ToolRun run_in_terminal(const std::string& program,
                               const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return run;
  const Deadline deadline = deadline_in(kRunTimeLimit);
  char buffer[4096];
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, ms_left(deadline)) == 0) break;  // time is up
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has gone
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  run.timed_out = !wait_until(pid, deadline, &status);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (run.timed_out) {
    ADD_FAILURE() << command_line(program, args) << ": killed after "
                  << kRunTimeLimit.count() << " s";
  }
  return run;
}

// TEXT with each "@/" replaced by the folder DIR and a slash: test tables
// name files in the test's own folder that way.
inline std::string in_folder(std::string text,
                             const std::filesystem::path& dir) {
  const std::string prefix = dir.string() + "/";
  for (auto at = text.find("@/"); at != std::string::npos;
       at = text.find("@/", at + prefix.size())) {
    text.replace(at, 2, prefix);
  }
  return text;
}

// Runs the built tool.
inline ToolRun run_tool(const std::vector<std::string>& args,
                        const std::filesystem::path& scratch,
                        const std::function<void(pid_t)>& while_running = {}) {
  return run_program(LUMENRAKE_TOOL, args, scratch, false, while_running);
}

}  // namespace lumenrake::cli::testing

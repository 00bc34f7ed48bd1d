#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sequence/frame_jobs.h"

namespace lumenrake::cli {

// What a sequence shows while its frames render. On a terminal, one line on
// standard error redrawn as frames finish: a bar, frames done of the total,
// the rate and the time left. Elsewhere, one line per written frame on
// standard output, in frame order whatever order the workers finish in. At
// the end one summary line (frames written, failed, the time taken), on
// standard error on a terminal and standard output elsewhere. Shows nothing
// when not `shown`. Safe to call from several threads.
class ProgressDisplay {
 public:
  ProgressDisplay(const std::vector<FrameJob>& jobs, bool shown, bool terminal);

  void written(std::size_t job);
  void failed(std::size_t job);
  // A status message (a failure), printed so that the bar does not run into
  // it; printed even when the display is not shown.
  void message(const std::string& line);
  void finish();

 private:
  enum class State : char { kPending, kWritten, kFailed };

  void finished(std::size_t job, State state);
  void draw_bar();     // with the mutex held
  void print_ready();  // with the mutex held: frame lines now in order

  const std::vector<FrameJob>& jobs_;
  const bool shown_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::vector<State> state_;
  std::size_t written_ = 0;
  std::size_t failed_ = 0;
  std::size_t next_line_ = 0;  // the first job whose line is not printed
  bool bar_drawn_ = false;
};

// "4.2 s", "3 min 05 s".
std::string duration_text(double seconds);

}  // namespace lumenrake::cli

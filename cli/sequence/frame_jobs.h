#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenrake::cli {

struct FrameJob {
  int frame = 0;
  std::string input;
  std::string output;
};

// UsageError naming both paths when an output of the jobs resolves to an
// input file of the jobs (the same file after symlinks and hard links), so
// that no input is ever written over.
void refuse_outputs_over_inputs(const std::vector<FrameJob>& jobs);

// A worker renders jobs one after another; each worker thread makes its own
// with `make_worker`, so that it can hold its own host session.
using FrameWorker = std::function<void(const FrameJob&)>;

// Shares the cores between the frames in flight: a phase of a frame (its
// decode, its encode) that starts now takes the cores divided by the frames
// in flight, rounded up, so that the cores stay busy when the workers do
// not divide them evenly, and the last frames of a run, with fewer beside
// them, take more.
class CoreShare {
 public:
  explicit CoreShare(int cores) : cores_(std::max(1, cores)) {}
  int threads() const {
    const int flying = std::max(1, in_flight_.load());
    return (cores_ + flying - 1) / flying;
  }
  void begin_frame() { ++in_flight_; }
  void end_frame() { --in_flight_; }

 private:
  int cores_;
  std::atomic<int> in_flight_{0};
};

// How each job of a run ended, in the order of the jobs, and the run's
// time: for a summary a script reads.
struct FrameOutcome {
  enum class State : char { kNotRun, kWritten, kFailed };
  State state = State::kNotRun;
  std::string reason;  // of a failed job: its error's message
};
struct FrameRunReport {
  std::vector<FrameOutcome> outcomes;
  double seconds = 0;
};

struct FrameRunOptions {
  int workers = 1;
  CoreShare* share = nullptr;        // told of each frame's start and end
  bool sequence = false;             // --frames: report frames by number
  bool keep_going = false;           // render every frame that can be rendered
  bool quiet = false;                // no progress, frame lines or summary
  FrameRunReport* report = nullptr;  // filled in when set, also on failure
};

// Runs the jobs on `workers` threads. For a sequence, shows a progress bar
// on standard error when that is a terminal, else prints one line per
// finished frame, and prints each failure as one line naming its frame.
// Without keep_going the first failure stops the frames not yet started;
// the run then throws an InputError saying how many frames were written and
// which were not. With keep_going every frame is tried and the InputError
// lists the failed ones. A single job's failure is rethrown as it is.
// The report, when asked for, is filled in before anything is thrown.
void run_frame_jobs(const std::vector<FrameJob>& jobs,
                    const std::function<FrameWorker()>& make_worker,
                    const FrameRunOptions& options);

}  // namespace lumenrake::cli

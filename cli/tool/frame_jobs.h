#pragma once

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

// One job for a plain INPUT and OUTPUT; with --frames both must carry a
// frame field and every input frame must exist (InputError naming the first
// missing one). UsageError for a frame field without --frames in the output
// or a missing field with it.
std::vector<FrameJob> plan_frames(const std::string& input,
                                  const std::string& output,
                                  const std::optional<std::string>& frames);

// The input side alone: the one INPUT as frame 0, or with --frames each
// frame's file of the INPUT pattern, every one of which must exist
// (InputError naming the first missing one; UsageError for a pattern
// without a frame field).
std::vector<FrameJob> plan_input_frames(
    const std::string& input, const std::optional<std::string>& frames);

// A worker renders jobs one after another; each worker thread makes its own
// with `make_worker`, so that it can hold its own host session.
using FrameWorker = std::function<void(const FrameJob&)>;

// Runs the jobs on `workers` threads. Shows a progress bar on standard error
// when that is a terminal, else prints one line per finished frame. The
// first failure stops the remaining frames and is rethrown.
void run_frame_jobs(const std::vector<FrameJob>& jobs, int workers,
                    const std::function<FrameWorker()>& make_worker,
                    bool report);

}  // namespace lumenrake::cli

/*
 * Plans the frames of a command and renders them on several threads. plan_frames pairs input and
 * output paths, refuse_outputs_over_inputs compares the files behind them, and run_frame_jobs
 * hands the jobs to workers that claim them through a shared counter. Each job's state and the
 * first error are written under one mutex, and read without it once the threads have joined. A
 * sequence ends in a summary of its failures, a single job in its own exception.
 */
#include "tool/frame_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/frame_pattern.h"
#include "core/text_util.h"

namespace lumenrake::cli {

namespace {

constexpr int kBarWidth = 40;

class Progress {
 public:
  Progress(std::size_t total, bool report)
      : total_(total), report_(report), tty_(::isatty(STDERR_FILENO) == 1) {}

  // Called from several worker threads, so lines come in the order frames finish, not in frame
  // order.
  void done(const FrameJob& job) {
    if (!report_) return;
    std::lock_guard lock(mutex_);
    ++finished_;
    if (tty_) {
      // Multiplied before dividing, since this is integer arithmetic: 3 of 12 frames fill 40 * 3 /
      // 12 = 10 places.
      const int filled = static_cast<int>(kBarWidth * finished_ / total_);
      std::fprintf(
          stderr, "\r[%s%s] %zu/%zu frames", std::string(filled, '#').c_str(),
          std::string(kBarWidth - filled, '-').c_str(), finished_, total_);
      if (finished_ == total_) std::fputc('\n', stderr);
      std::fflush(stderr);
    } else {
      std::printf("frame %d: %s\n", job.frame, printable(job.output).c_str());
      std::fflush(stdout);
    }
  }

  // Ends the bar's line so that a message can follow.
  void interrupt() {
    std::lock_guard lock(mutex_);
    // A bar that reached its total has already ended its own line in done().
    if (report_ && tty_ && finished_ > 0 && finished_ < total_) {
      std::fputc('\n', stderr);
    }
  }

  void abandon() {
    std::lock_guard lock(mutex_);
    if (report_ && tty_ && finished_ > 0 && finished_ < total_)
      std::fputc('\n', stderr);
  }

 private:
  std::mutex mutex_;
  std::size_t finished_ = 0;
  const std::size_t total_;
  const bool report_;
  const bool tty_;
};

}  // namespace

std::vector<FrameJob> plan_frames(const std::string& input,
                                  const std::string& output,
                                  const std::optional<std::string>& frames) {
  if (!frames) return {{0, input, output}};
  const FrameRange range = parse_frame_range(*frames);
  const auto in = parse_frame_pattern(input);
  const auto out = parse_frame_pattern(output);
  if (!in)
    throw UsageError(input + ": --frames needs a # run or %04d in INPUT");
  if (!out)
    throw UsageError(output + ": --frames needs a # run or %04d in OUTPUT");
  std::vector<FrameJob> jobs;
  // Counted in long long so that stepping past a last frame of INT_MAX does not overflow.
  for (long long f = range.first; f <= range.last; ++f) {
    const int frame = static_cast<int>(f);
    FrameJob job{frame, in->path_for(frame), out->path_for(frame)};
    std::error_code ec;
    // Checked for the whole range before a job list is returned, so a gap in the input shows
    // before rendering starts.
    if (!std::filesystem::exists(job.input, ec)) {
      throw InputError(job.input + ": no such file (frame " +
                       std::to_string(frame) + " of --frames " + *frames + ")");
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Compares files by device and inode, not by path, so an output that reaches an input through a
// symbolic or hard link or another spelling is caught. The inputs are all gathered first because
// one frame's output may be another frame's input.
void refuse_outputs_over_inputs(const std::vector<FrameJob>& jobs) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> inputs;
  struct stat st {};
  for (const FrameJob& job : jobs) {
    if (::stat(job.input.c_str(), &st) == 0) {
      inputs.emplace(std::pair(st.st_dev, st.st_ino), &job.input);
    }
  }
  for (const FrameJob& job : jobs) {
    // An output that does not exist yet cannot be one of the inputs.
    if (::stat(job.output.c_str(), &st) != 0) continue;
    const auto it = inputs.find({st.st_dev, st.st_ino});
    if (it != inputs.end()) {
      throw UsageError(job.output + ": is the input file " + *it->second +
                       "; write the output elsewhere");
    }
  }
}

namespace {

// "3, 7-9, 12" from ascending frame numbers.
std::string frame_list(const std::vector<int>& frames) {
  std::string out;
  for (std::size_t i = 0; i < frames.size();) {
    // i to j is one run of consecutive numbers: for 3, 7, 8, 9, 12 the second pass starts at 7,
    // stops at 9 and appends "7-9".
    std::size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    // Appended piece by piece: GCC 12 misreports `"-" + string` as an
    // overlapping copy.
    if (!out.empty()) out.append(", ");
    out.append(std::to_string(frames[i]));
    if (j > i) out.append("-").append(std::to_string(frames[j]));
    i = j + 1;
  }
  return out;
}

// An exception_ptr can only be looked into by rethrowing it; the text is copied out before the
// exception may go.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void run_frame_jobs(const std::vector<FrameJob>& jobs,
                    const std::function<FrameWorker()>& make_worker,
                    const FrameRunOptions& options) {
  if (jobs.empty()) return;
  enum State : char { kNotRun, kWritten, kFailed };
  std::vector<State> state(jobs.size(), kNotRun);
  Progress progress(jobs.size(), options.sequence && !options.quiet);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr first_error;
  std::mutex mutex;
  // Runs inside the catch block of a worker thread. The error kept is the first one recorded in
  // time, which need not be that of the lowest frame.
  auto failed = [&](std::size_t i, std::exception_ptr error) {
    std::lock_guard lock(mutex);
    state[i] = kFailed;
    if (!first_error) first_error = error;
    if (!options.keep_going) stop = true;
    if (options.sequence) {
      progress.interrupt();
      std::fprintf(stderr, "lumenrake: frame %d: %s\n", jobs[i].frame,
                   printable(message_of(error)).c_str());
    }
  };
  auto work = [&] {
    FrameWorker worker;
    // The atomic increment gives each index to one worker only. Setting stop lets running jobs
    // finish; an index claimed after that is dropped and stays kNotRun.
    for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
      try {
        // Made inside the try, so a worker that cannot be made fails this job only; the next job
        // on this thread tries again.
        if (!worker) worker = make_worker();
        worker(jobs[i]);
        {
          std::lock_guard lock(mutex);
          state[i] = kWritten;
        }
        progress.done(jobs[i]);
      } catch (...) {
        failed(i, std::current_exception());
      }
    }
  };
  // At least one thread and no more than there are jobs: 0 workers become 1, and 16 workers for 3
  // jobs become 3. The early return above keeps the upper bound from falling below the lower.
  const int threads =
      std::clamp(options.workers, 1, static_cast<int>(jobs.size()));
  {
    // The calling thread works too, so the pool holds one thread fewer. The jthreads join at the
    // end of this block, and the code after it relies on that.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (!first_error) return;
  progress.abandon();
  // A single job keeps its exception's type; a sequence has printed each message already and
  // throws only the summary.
  if (!options.sequence) std::rethrow_exception(first_error);
  std::vector<int> failures, not_run;
  std::size_t written = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (state[i] == kWritten) ++written;
    if (state[i] == kFailed) failures.push_back(jobs[i].frame);
    if (state[i] == kNotRun) not_run.push_back(jobs[i].frame);
  }
  std::string summary = std::to_string(written);
  summary.append(" of ")
      .append(std::to_string(jobs.size()))
      .append(" frames written; failed: ")
      .append(frame_list(failures));
  if (!not_run.empty()) {
    summary.append("; stopped, not rendered: ")
        .append(frame_list(not_run))
        .append(" (--keep-going renders the others)");
  }
  throw InputError(summary);
}

}  // namespace lumenrake::cli

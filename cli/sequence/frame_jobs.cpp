/*
 * Renders a list of jobs on a pool of threads and turns the results into a report, a summary or an
 * exception. The threads draw job indices from one atomic counter, and each makes its own worker
 * when it gets its first job. A mutex guards the job states, the reasons and the first error while
 * the pool runs; once the threads have joined, they are read without it. The check of outputs
 * against inputs is a separate call, and it has to come before the run to protect the inputs.
 */
#include "sequence/frame_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "sequence/frame_list.h"
#include "sequence/progress_display.h"

namespace lumenrake::cli {

// Files are compared by device and inode, so different spellings of one path match too. All inputs
// are gathered before the first output is checked, because the output of one job may be the input
// of another.
void refuse_outputs_over_inputs(const std::vector<FrameJob>& jobs) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> inputs;
  struct stat st {};
  for (const FrameJob& job : jobs) {
    if (::stat(job.input.c_str(), &st) == 0) {
      // When two jobs share an input, emplace keeps the first path. The map holds pointers into
      // `jobs`, which outlives it.
      inputs.emplace(std::pair(st.st_dev, st.st_ino), &job.input);
    }
  }
  for (const FrameJob& job : jobs) {
    // An output that cannot be found by stat has no inode to compare, which is the usual case for
    // a new file.
    if (::stat(job.output.c_str(), &st) != 0) continue;
    const auto it = inputs.find({st.st_dev, st.st_ino});
    if (it != inputs.end()) {
      throw UsageError(job.output + ": is the input file " + *it->second +
                       "; write the output elsewhere");
    }
  }
}

namespace {

// An exception_ptr gives no access to its exception, so it is thrown again here to read the text.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

enum JobState : char { kNotRun, kWritten, kFailed };

// "2 of 6 frames written; failed: 3; stopped, not rendered: 4-6 (...)".
std::string failure_summary(const std::vector<FrameJob>& jobs,
                            const std::vector<JobState>& state) {
  // Frames are collected in job order, and runs_of needs them ascending, so the jobs must be in
  // ascending frame order for the ranges to come out joined.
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
      .append(jobs.size() == 1 ? " frame written; failed: "
                               : " frames written; failed: ")
      .append(frame_runs_text(runs_of(failures)));
  if (!not_run.empty()) {
    summary.append("; stopped, not rendered: ")
        .append(frame_runs_text(runs_of(not_run)))
        .append(" (--keep-going renders the others)");
  }
  return summary;
}

// A frame in flight, told to the core share for as long as it runs.
class InFlight {
 public:
  // A null share means nobody is counting. The destructor also runs when the worker throws, so a
  // failed frame leaves the count as well.
  explicit InFlight(CoreShare* share) : share_(share) {
    if (share_) share_->begin_frame();
  }
  ~InFlight() {
    if (share_) share_->end_frame();
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  CoreShare* share_;
};

// Needs one reason per job, which run_frame_jobs provides whenever a report is asked for. The
// reasons are moved out and are not usable afterwards.
void fill_report(FrameRunReport& report, const std::vector<JobState>& state,
                 std::vector<std::string>& reasons,
                 std::chrono::steady_clock::time_point start) {
  for (std::size_t i = 0; i < state.size(); ++i) {
    FrameOutcome outcome;
    outcome.state = state[i] == kWritten  ? FrameOutcome::State::kWritten
                    : state[i] == kFailed ? FrameOutcome::State::kFailed
                                          : FrameOutcome::State::kNotRun;
    outcome.reason = std::move(reasons[i]);
    report.outcomes.push_back(std::move(outcome));
  }
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
}

}  // namespace

void run_frame_jobs(const std::vector<FrameJob>& jobs,
                    const std::function<FrameWorker()>& make_worker,
                    const FrameRunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  if (options.report) *options.report = FrameRunReport{};
  // Must come before the clamp below, whose upper bound would be 0 and so less than its lower
  // bound.
  if (jobs.empty()) return;
  std::vector<JobState> state(jobs.size(), kNotRun);
  std::vector<std::string> reasons(options.report ? jobs.size() : 0);
  ProgressDisplay progress(jobs, options.sequence && !options.quiet,
                           ::isatty(STDERR_FILENO) == 1);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr first_error;
  std::mutex mutex;
  // Runs on the thread whose job failed. Several threads can fail at once, so the lock decides
  // which error becomes first_error, and later ones do not replace it.
  auto failed = [&](std::size_t i, std::exception_ptr error) {
    std::lock_guard lock(mutex);
    state[i] = kFailed;
    if (!reasons.empty()) reasons[i] = message_of(error);
    if (!first_error) first_error = error;
    if (!options.keep_going) stop = true;
    progress.failed(i);
    if (options.sequence) {
      progress.message("frame " + std::to_string(jobs[i].frame) + ": " +
                       message_of(error));
    }
  };
  auto work = [&] {
    FrameWorker worker;
    // Each index goes to exactly one thread. Setting `stop` interrupts no frame: those already
    // rendering finish, and an index drawn after it stays kNotRun.
    for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
      try {
        // Made inside the try, so that a failure to make the worker counts as a failure of this
        // job. The worker is then still empty, and with keep_going the next job tries again.
        if (!worker) worker = make_worker();
        const InFlight in_flight(options.share);
        worker(jobs[i]);
        {
          std::lock_guard lock(mutex);
          state[i] = kWritten;
        }
        progress.written(i);
      } catch (...) {
        failed(i, std::current_exception());
      }
    }
  };
  // 8 workers for 3 jobs give 3 threads, and 0 workers give 1.
  const int threads =
      std::clamp(options.workers, 1, static_cast<int>(jobs.size()));
  {
    // The calling thread does a share of the work, so the pool holds one thread fewer. The end of
    // this block joins the jthreads, and only then may `state` and `reasons` be read without the
    // lock.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  progress.finish();
  if (options.report) fill_report(*options.report, state, reasons, start);
  if (!first_error) return;
  // Outside a sequence the caller gets the original exception with its own type; a sequence gets
  // one InputError for the whole run.
  if (!options.sequence) std::rethrow_exception(first_error);
  throw InputError(failure_summary(jobs, state));
}

}  // namespace lumenrake::cli

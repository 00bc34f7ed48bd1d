#include "tool/frame_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/frame_pattern.h"

namespace lumenrake::cli {

namespace {

constexpr int kBarWidth = 40;

class Progress {
 public:
  Progress(std::size_t total, bool report)
      : total_(total), report_(report), tty_(::isatty(STDERR_FILENO) == 1) {}

  void done(const FrameJob& job) {
    if (!report_) return;
    std::lock_guard lock(mutex_);
    ++finished_;
    if (tty_) {
      const int filled = static_cast<int>(kBarWidth * finished_ / total_);
      std::fprintf(
          stderr, "\r[%s%s] %zu/%zu frames", std::string(filled, '#').c_str(),
          std::string(kBarWidth - filled, '-').c_str(), finished_, total_);
      if (finished_ == total_) std::fputc('\n', stderr);
      std::fflush(stderr);
    } else {
      std::printf("frame %d: %s\n", job.frame, job.output.c_str());
      std::fflush(stdout);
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

std::vector<FrameJob> plan_input_frames(
    const std::string& input, const std::optional<std::string>& frames) {
  if (!frames) return {{0, input, ""}};
  const FrameRange range = parse_frame_range(*frames);
  const auto in = parse_frame_pattern(input);
  if (!in)
    throw UsageError(input + ": --frames needs a # run or %04d in INPUT");
  std::vector<FrameJob> jobs;
  for (long long f = range.first; f <= range.last; ++f) {
    const int frame = static_cast<int>(f);
    FrameJob job{frame, in->path_for(frame), ""};
    std::error_code ec;
    if (!std::filesystem::exists(job.input, ec)) {
      throw InputError(job.input + ": no such file (frame " +
                       std::to_string(frame) + " of --frames " + *frames + ")");
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::vector<FrameJob> plan_frames(const std::string& input,
                                  const std::string& output,
                                  const std::optional<std::string>& frames) {
  if (!frames) return {{0, input, output}};
  parse_frame_range(*frames);
  const auto out = parse_frame_pattern(output);
  if (parse_frame_pattern(input) && !out)
    throw UsageError(output + ": --frames needs a # run or %04d in OUTPUT");
  std::vector<FrameJob> jobs = plan_input_frames(input, frames);
  for (FrameJob& job : jobs) job.output = out->path_for(job.frame);
  return jobs;
}

void run_frame_jobs(const std::vector<FrameJob>& jobs, int workers,
                    const std::function<FrameWorker()>& make_worker,
                    bool report) {
  if (jobs.empty()) return;
  Progress progress(jobs.size(), report);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto work = [&] {
    try {
      const FrameWorker worker = make_worker();
      for (std::size_t i = next++; i < jobs.size() && !failed; i = next++) {
        worker(jobs[i]);
        progress.done(jobs[i]);
      }
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!failed.exchange(true)) first_error = std::current_exception();
    }
  };
  const int threads = std::clamp(workers, 1, static_cast<int>(jobs.size()));
  {
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (first_error) {
    progress.abandon();
    std::rethrow_exception(first_error);
  }
}

}  // namespace lumenrake::cli

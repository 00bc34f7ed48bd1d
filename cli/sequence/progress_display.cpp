/*
 * Tracks which jobs of a sequence have finished and reports them as a redrawn bar or as lines in
 * job order. Workers report through written and failed, which meet in finished: it takes the
 * mutex, updates the state and the counts, then draws or prints. The job list is held by
 * reference, so it must outlive the display and keep its size. finish comes last, once the workers
 * are done, as it prints the totals.
 */
#include "sequence/progress_display.h"

#include "diagnostics/messages.h"

#include <cmath>

#include "diagnostics/text_util.h"

namespace lumenrake::cli {

namespace {

constexpr int kBarWidth = 30;
// Erases from the cursor to the end of the line.
constexpr const char* kEraseLine = "\x1b[K";

}  // namespace

std::string duration_text(double seconds) {
  char text[48];
  // Written as a negation so that NaN becomes 0 as well as negative values.
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    // Rounds before splitting, so the seconds never read 60: 179.6 becomes 180 and prints "3 min
    // 00 s".
    const long whole = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return text;
}

ProgressDisplay::ProgressDisplay(const std::vector<FrameJob>& jobs, bool shown,
                                 bool terminal)
    : jobs_(jobs),
      shown_(shown),
      terminal_(terminal),
      start_(std::chrono::steady_clock::now()),
      state_(jobs.size(), State::kPending) {}

void ProgressDisplay::written(std::size_t job) {
  finished(job, State::kWritten);
}

void ProgressDisplay::failed(std::size_t job) {
  finished(job, State::kFailed);
}

void ProgressDisplay::finished(std::size_t job, State state) {
  std::lock_guard lock(mutex_);
  state_[job] = state;
  // Each job must be reported once only: a second report would count it again and could push the
  // done count past the total that draw_bar divides by.
  ++(state == State::kWritten ? written_ : failed_);
  if (!shown_) return;
  if (terminal_) {
    draw_bar();
  } else {
    print_ready();
  }
}

void ProgressDisplay::message(const std::string& line) {
  std::lock_guard lock(mutex_);
  // Goes back to the line's start and erases the bar, so that the message begins on an empty line;
  // the bar is redrawn below it.
  if (shown_ && terminal_ && bar_drawn_)
    std::fprintf(stderr, "\r%s", kEraseLine);
  messages().status(line);
  if (shown_ && terminal_ && bar_drawn_) draw_bar();
  std::fflush(stderr);
}

void ProgressDisplay::draw_bar() {
  const std::size_t total = jobs_.size();
  const std::size_t done = written_ + failed_;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
          .count();
  const double rate = elapsed > 0.0 ? double(done) / elapsed : 0.0;
  // Multiplies before the integer division: 7 of 20 frames gives 210 / 20 = 10 marks, where 7 / 20
  // first would give 0. The total is not zero here, since a bar is first drawn when a job
  // finishes.
  const int filled = static_cast<int>(kBarWidth * done / total);
  std::string line =
      "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
      "] " + std::to_string(done) + "/" + std::to_string(total) + " frames";
  if (rate > 0.0) {
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f frames/s", rate);
    line += text;
    // The rate counts failed frames too: 10 done in 5 s is 2 frames/s, so 30 more show "15.0 s
    // left".
    if (done < total)
      line += ", " + duration_text(double(total - done) / rate) + " left";
  }
  std::fprintf(stderr, "%s%s", line.c_str(), kEraseLine);
  std::fflush(stderr);
  bar_drawn_ = true;
}

void ProgressDisplay::print_ready() {
  // Stops at the first pending job. With jobs 0 and 2 written and 1 pending, only job 0 is
  // printed; when 1 finishes, 1 and 2 follow. A failed job gets no line but lets later ones
  // through.
  while (next_line_ < jobs_.size() && state_[next_line_] != State::kPending) {
    const FrameJob& job = jobs_[next_line_];
    if (state_[next_line_] == State::kWritten) {
      std::printf("frame %d: %s\n", job.frame, printable(job.output).c_str());
    }
    ++next_line_;
  }
  std::fflush(stdout);
}

void ProgressDisplay::finish() {
  std::lock_guard lock(mutex_);
  if (!shown_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
          .count();
  std::string summary = std::to_string(written_) +
                        (written_ == 1 ? " frame" : " frames") + " written, " +
                        std::to_string(failed_) + " failed, in " +
                        duration_text(elapsed);
  if (terminal_) {
    // Ends the bar's line, which has no newline of its own, so the summary does not run into it.
    if (bar_drawn_) std::fputc('\n', stderr);
    messages().status(summary);
    return;
  }
  // Frames written after one that never ran (the run stopped) still get
  // their lines.
  for (; next_line_ < jobs_.size(); ++next_line_) {
    if (state_[next_line_] == State::kWritten) {
      const FrameJob& job = jobs_[next_line_];
      std::printf("frame %d: %s\n", job.frame, printable(job.output).c_str());
    }
  }
  std::printf("%s\n", summary.c_str());
  std::fflush(stdout);
}

}  // namespace lumenrake::cli

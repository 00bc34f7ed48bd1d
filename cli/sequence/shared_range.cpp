#include "sequence/shared_range.h"

#include <algorithm>
#include <mutex>

#include "diagnostics/errors.h"
#include "sequence/point_words.h"

namespace lumenrake::cli {

std::string SharedRange::apply(const PointPlan& points, std::string_view ranged,
                               EffectSettings& settings) const {
  const std::string line = apply_points(points, ranged, range, settings);
  if (line.empty()) return line;
  return line + " over " + std::to_string(frames_read) +
         (frames_read == 1 ? " frame" : " frames");
}

namespace {

// What a kept frame holds: its channels' bytes. The rest of its job's
// estimate (the decode's scratch, the host's worlds) was the worker's, and
// went when the decode ended; the worker that renders the frame holds its
// worlds again, beside the frames kept.
std::uint64_t bytes_of(const FrameInput& frame) {
  std::uint64_t bytes = 0;
  for (const ChannelData& c : frame.channels) bytes += c.storage_size();
  return bytes;
}

}  // namespace

void KeptFrames::keep(int number, FrameInput&& frame) {
  const std::uint64_t bytes = bytes_of(frame);
  const std::uint64_t pixels = static_cast<std::uint64_t>(frame.width) *
                               static_cast<std::uint64_t>(frame.height);
  std::lock_guard lock(mutex_);
  largest_need_ = std::max(
      largest_need_,
      std::max(bytes + other_ * pixels, MemoryBudget::bytes_of(frame.memory)));
  // What the workers hold at most while the kept frames wait.
  const std::uint64_t workers_hold = workers_ * largest_need_;
  if (workers_hold >= limit_ || used_ + bytes > limit_ - workers_hold) return;
  used_ += bytes;
  // Kept, it is no longer in flight: its share stays reserved, and frames
  // in flight do not wait for it.
  if (budget_) frame.memory = budget_->reserve(bytes);
  frames_.emplace(number, std::move(frame));
}

std::optional<FrameInput> KeptFrames::take(int number) {
  std::lock_guard lock(mutex_);
  const auto it = frames_.find(number);
  if (it == frames_.end()) return std::nullopt;
  FrameInput frame = std::move(it->second);
  frames_.erase(it);
  used_ -= bytes_of(frame);
  return frame;
}

std::size_t KeptFrames::count() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

bool shares_one_range(const RenderPlan& plan, std::size_t frames) {
  return plan.auto_range() && !plan.points.per_frame && frames > 1;
}

SharedRange shared_range(const std::vector<FrameJob>& jobs,
                         const MappingOptions& mapping, FrameRequest request,
                         const RenderPlan& plan, int workers,
                         KeptFrames* kept) {
  if (!kept) {
    // The ranged pass alone.
    request.with_antialias = plan.effect.antialias;
    request.before_decode = nullptr;
  } else {
    // A kept frame's bytes are its own, not a worker's to decode the next
    // frame into: fresh pages, which the decode threads fault in side by
    // side, rather than a buffer one thread clears first.
    request.fresh_pages = true;
    request.huge_pages = true;
  }
  std::mutex mutex;
  SharedRange shared;
  FrameRunOptions run;
  run.workers = workers;
  run_frame_jobs(
      jobs,
      [&]() -> FrameWorker {
        return [&](const FrameJob& job) {
          try {
            FrameInput frame = load_frame(job.input, mapping, request);
            const auto range = plan.own_range(frame);
            {
              std::lock_guard lock(mutex);
              ++shared.frames_read;
              shared.frames.push_back(job.frame);
              if (range) {
                shared.range =
                    shared.range ? merged(*shared.range, *range) : *range;
              }
            }
            if (kept) kept->keep(job.frame, std::move(frame));
          } catch (const InputError& e) {
            std::lock_guard lock(mutex);
            shared.left_out.push_back({job.frame, job.input, e.what()});
          }
        };
      },
      run);
  std::sort(shared.frames.begin(), shared.frames.end());
  std::sort(shared.left_out.begin(), shared.left_out.end(),
            [](const FrameLeftOut& a, const FrameLeftOut& b) {
              return a.frame < b.frame;
            });
  return shared;
}

}  // namespace lumenrake::cli

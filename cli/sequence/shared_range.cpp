#include "sequence/shared_range.h"

#include <algorithm>
#include <mutex>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

std::string SharedRange::apply(const PointPlan& points, std::string_view ranged,
                               EffectSettings& settings) const {
  const std::string line = apply_points(points, ranged, range, settings);
  if (line.empty()) return line;
  return line + " over " + std::to_string(frames_read) +
         (frames_read == 1 ? " frame" : " frames");
}

bool shares_one_range(const RenderPlan& plan, std::size_t frames) {
  return plan.auto_range() && !plan.points.per_frame && frames > 1;
}

SharedRange shared_range(const std::vector<FrameJob>& jobs,
                         const MappingOptions& mapping, FrameRequest request,
                         const RenderPlan& plan, int workers) {
  request.with_antialias = plan.effect.antialias;
  request.before_decode = nullptr;
  std::mutex mutex;
  SharedRange shared;
  FrameRunOptions run;
  run.workers = workers;
  run_frame_jobs(
      jobs,
      [&]() -> FrameWorker {
        return [&](const FrameJob& job) {
          try {
            const FrameInput frame = load_frame(job.input, mapping, request);
            const auto range = plan.own_range(frame);
            std::lock_guard lock(mutex);
            ++shared.frames_read;
            shared.frames.push_back(job.frame);
            if (range) {
              shared.range =
                  shared.range ? merged(*shared.range, *range) : *range;
            }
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

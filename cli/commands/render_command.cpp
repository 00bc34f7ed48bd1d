// `lumenrake render`: one channel of a file (or of each frame of a
// sequence) through the effect, written as PNG or EXR.
#include <algorithm>
#include <memory>

#include "commands/options.h"
#include "diagnostics/messages.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "passes/memory_estimate.h"
#include "sequence/frame_jobs.h"
#include "sequence/frame_plan.h"
#include "sequence/frame_renderer.h"
#include "sequence/render_plan.h"
#include "sequence/shared_range.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

void warn_of_missing(const FramePlan& plan, const std::string& input) {
  if (plan.missing.empty() || messages().quiet()) return;
  const bool one = plan.missing.find_first_of(",-") == std::string::npos;
  messages().warning(
      (one ? "frame " : "frames ") + plan.missing + " of " + input +
      (one ? " is" : " are") + " not on disk; rendering the " +
      std::to_string(plan.jobs.size()) + " found (--frames chooses frames)");
}

// What each frame reads: the frames in flight share the memory limit.
// Besides the channels a frame holds the host's input and output worlds
// and, for an EXR of 8 or 16 bits, float pixels to write.
FrameRequest frame_request(const RenderPlan& plan, const RenderOptions& options,
                           int workers) {
  FrameRequest request = plan.request();
  request.memory_limit =
      memory_limit(options.source) / static_cast<std::uint64_t>(workers);
  const int ds = options.effect.downsample;
  HostHolds holds;
  holds.bits = plan.bits;
  holds.downsample = ds;
  holds.float_pixels =
      plan.bits != 32 && format_for_path(options.output) == ImageFormat::kExr;
  request.other_bytes_per_pixel = bytes_per_pixel(holds);
  const std::string output = options.output;
  request.before_decode = [output, ds](int width, int height) {
    check_format_limits(output, (width + ds - 1) / ds, (height + ds - 1) / ds);
  };
  return request;
}

}  // namespace

int run_render(const RenderOptions& options) {
  RenderRun render;
  render.plan = RenderPlan::for_output(options.effect, options.output);
  render.mapping = mapping_options(options.source);
  render.output = options.output;
  render.full_frame = options.full_frame;
  const FramePlan plan = plan_frames(options.input, options.output,
                                     options.frames, options.keep_going);
  const std::vector<FrameJob>& jobs = plan.jobs;
  // Everything that can be known before decoding is checked first: no
  // output over an input, every output folder there and writable.
  refuse_outputs_over_inputs(jobs);
  for (const FrameJob& job : jobs) check_writable_target(job.output);
  const int workers = std::clamp(options.jobs ? options.jobs : core_count(), 1,
                                 static_cast<int>(jobs.size()));
  const EffectModule module(find_module(options.source.module));
  render.module = &module;
  messages().set_quiet(options.quiet);
  warn_of_missing(plan, options.input);

  render.request = frame_request(render.plan, options, workers);
  render.frames = jobs.size();
  if (shares_one_range(render.plan, jobs.size())) {
    render.shared = shared_range(jobs, render.mapping, render.request,
                                 render.plan, workers);
    // With no frame read, the render names each frame's failure.
    if (!render.shared->range && render.shared->frames_read > 0) {
      messages().warning(
          "--auto-range: no frame has finite values in the "
          "channel; black and white points left as they are");
    }
  }
  // Frames rendered side by side share the cores between their decodes and
  // encodes.
  render.threads = std::max(1, core_count() / workers);
  FrameRunOptions run;
  run.workers = workers;
  run.sequence = plan.sequence;
  run.quiet = options.quiet;
  run.keep_going = options.keep_going;
  run_frame_jobs(
      jobs,
      [&]() -> FrameWorker {
        return [renderer = std::make_shared<FrameRenderer>(render)](
                   const FrameJob& job) { renderer->render(job); };
      },
      run);
  return 0;
}

}  // namespace lumenrake::cli

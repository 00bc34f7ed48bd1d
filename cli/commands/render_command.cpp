// `lumenrake render`: one channel of a file (or of each frame of a
// sequence) through the effect, written as PNG or EXR.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "commands/options.h"
#include "commands/render_summary.h"
#include "commands/setting_words.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/memory_budget.h"
#include "passes/memory_estimate.h"
#include "sequence/frame_jobs.h"
#include "sequence/frame_plan.h"
#include "sequence/frame_renderer.h"
#include "sequence/range_file.h"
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

// What each frame reads: one frame may take the whole memory limit, and
// the frames in flight share it through `budget`, so that fewer run at once
// when memory is short. Besides the channels a frame holds the host's input
// and output worlds and, for an EXR of 8 or 16 bits, float pixels to write.
FrameRequest frame_request(const RenderPlan& plan, const RenderOptions& options,
                           MemoryBudget& budget) {
  FrameRequest request = plan.request();
  request.memory_limit = budget.total();
  request.budget = &budget;
  const int ds = options.effect.downsample;
  HostHolds holds;
  holds.bits = plan.bits;
  holds.downsample = ds;
  holds.float_pixels =
      plan.bits != 32 && format_for_path(options.output) == ImageFormat::kExr;
  holds.encoded_output = format_for_path(options.output) == ImageFormat::kPng;
  request.other_bytes_per_pixel = bytes_per_pixel(holds);
  const std::string output = options.output;
  request.before_decode = [output, ds](int width, int height) {
    check_format_limits(output, (width + ds - 1) / ds, (height + ds - 1) / ds);
  };
  return request;
}

// --range-from: the range file's points, for the channel it was made for.
// UsageError beside an option that sets the points too.
std::optional<RangeFile> shot_points(const RenderOptions& options,
                                     const RenderPlan& plan) {
  if (!options.range_from) return std::nullopt;
  const EffectOptions& e = options.effect;
  const char* other = e.black                 ? "--black"
                      : e.white               ? "--white"
                      : !e.auto_range.empty() ? "--auto-range"
                      : e.range_per_frame     ? "--range-per-frame"
                                              : nullptr;
  if (other) {
    throw UsageError(std::string("--range-from: takes both points from the "
                                 "range file, so it does not go with ") +
                     other);
  }
  RangeFile file = read_range_file(*options.range_from);
  check_range_file_fits(file, *options.range_from, *plan.kind, e.antialias);
  return file;
}

// The points the summary reports for the whole render.
PointsUsed points_used(const RenderRun& render, std::size_t frames) {
  const RenderPlan& plan = render.plan;
  PointsUsed used;
  if (render.shot_points) {
    used.source = "range-from";
    used.black = render.shot_points->black;
    used.white = render.shot_points->white;
    used.ranged = render.shot_points->antialias ? "anti-aliased depth"
                                                : render.shot_points->channel;
    return used;
  }
  switch (plan.points.source) {
    case PointSource::kAutoRange:
      used.source =
          frames > 1 && !render.shared ? "auto-range-per-frame" : "auto-range";
      used.ranged =
          plan.effect.antialias && plan.kind->channel_type == LR_CHANNEL_DEPTH
              ? "anti-aliased depth"
              : std::string(plan.kind->name);
      if (render.shared) {
        used.frames_ranged = render.shared->frames_read;
        if (render.shared->range) {
          used.black = limited_point(render.shared->range->low);
          used.white = limited_point(render.shared->range->high);
        }
      }
      break;
    case PointSource::kAsked:
      used.source = "asked";
      used.black = plan.effect.black;
      used.white = plan.effect.white;
      break;
    case PointSource::kAsRendered:
      used.source = "as-rendered";
      used.black = 0.0;
      used.white = 1.0;
      break;
    case PointSource::kEffect:
      used.source = "effect";
      break;
  }
  return used;
}

// The render's plan and points, before any frame is looked for.
RenderRun plan_render(const RenderOptions& options) {
  RenderRun render;
  render.plan = RenderPlan::for_output(options.effect, options.output);
  render.shot_points = shot_points(options, render.plan);
  if (options.range_from) render.shot_points_path = *options.range_from;
  render.mapping = mapping_options(options.source);
  render.output = options.output;
  render.full_frame = options.full_frame;
  return render;
}

// A sequence's one range, where its frames share one: the frames it
// decodes are kept in `kept` for their render where the memory limit
// allows, so that each is decoded once.
void share_range(RenderRun& render, const std::vector<FrameJob>& jobs,
                 const RenderOptions& options, int workers,
                 MemoryBudget& budget, std::optional<KeptFrames>& kept) {
  if (render.shot_points || !shares_one_range(render.plan, jobs.size())) return;
  kept.emplace(memory_limit(options.source), workers,
               render.request.other_bytes_per_pixel, &budget);
  render.shared = shared_range(jobs, render.mapping, render.request,
                               render.plan, workers, &*kept);
  render.kept = &*kept;
  // With no frame read, the render names each frame's failure.
  if (!render.shared->range && render.shared->frames_read > 0) {
    messages().warning(
        "--auto-range: no frame has finite values in the "
        "channel; black and white points left as they are");
  }
}

// The frames' run: `workers` side by side, sharing the cores between their
// decodes and encodes, each phase as it starts.
FrameRunOptions run_options(const RenderOptions& options, const FramePlan& plan,
                            int workers, CoreShare& share) {
  FrameRunOptions run;
  run.workers = workers;
  run.share = &share;
  run.sequence = plan.sequence;
  // With --json, standard output holds the document alone: the frame
  // lines and summary are left out, and a terminal's progress line stays.
  run.quiet = options.quiet || (options.json && ::isatty(STDERR_FILENO) != 1);
  run.keep_going = options.keep_going;
  return run;
}

// --json: the render's summary on standard output.
void print_summary(const RenderOptions& options, const RenderRun& render,
                   const FramePlan& plan, const FrameRunReport& report,
                   const FramePointsLog& points,
                   std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::fputs(
      render_summary(options, *render.plan.kind, render.plan.bits, plan, report,
                     points_used(render, plan.jobs.size()), points, seconds)
          .text()
          .c_str(),
      stdout);
  std::fflush(stdout);
}

}  // namespace

int run_render(const RenderOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  RenderRun render = plan_render(options);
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

  MemoryBudget budget(memory_limit(options.source));
  render.request = frame_request(render.plan, options, budget);
  render.frames = jobs.size();
  std::optional<KeptFrames> kept;
  share_range(render, jobs, options, workers, budget, kept);
  CoreShare share(core_count());
  render.threads = std::max(1, core_count() / workers);
  render.share = &share;
  FrameRunOptions run = run_options(options, plan, workers, share);
  FrameRunReport report;
  FramePointsLog points;
  if (options.json) {
    run.report = &report;
    render.points_log = &points;
  }
  std::exception_ptr failure;
  try {
    run_frame_jobs(
        jobs,
        [&]() -> FrameWorker {
          return [renderer = std::make_shared<FrameRenderer>(render)](
                     const FrameJob& job) {
            worded_for_user([&] { renderer->render(job); });
          };
        },
        run);
  } catch (...) {
    if (!options.json) throw;
    failure = std::current_exception();
  }
  if (options.json) print_summary(options, render, plan, report, points, start);
  if (failure) std::rethrow_exception(failure);
  return 0;
}

}  // namespace lumenrake::cli

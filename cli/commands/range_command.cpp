// `lumenrake range`: a shot's black and white points, the auto range a
// render of all its frames would share, written to a range file that every
// chunk of the shot renders with (`render --range-from`).
#include <algorithm>

#include "commands/options.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "sequence/frame_plan.h"
#include "sequence/range_file.h"
#include "sequence/render_plan.h"
#include "sequence/shared_range.h"
#include "session/effect_settings.h"
#include "session/job_settings.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// The channel to range: depth or the unclamped colour, the channels the
// effect shows through black and white points; the output a JSON file.
const ChannelKind& ranged_kind(const RangeOptions& options) {
  const ChannelKind* kind = find_channel_kind(options.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  if (kind->channel_type != LR_CHANNEL_DEPTH &&
      kind->channel_type != LR_CHANNEL_UNCLAMPED) {
    throw UsageError("-c " + std::string(kind->name) +
                     ": the effect shows it without black and white points; "
                     "depth and unclamped take them");
  }
  if (format_for_path(options.output)) {
    throw UsageError(options.output +
                     ": the range file is JSON, not an image (range.json)");
  }
  return *kind;
}

// Ranged as a render of the frames ranges them: the plan's request and
// auto range (the bits play no part).
RenderPlan range_plan(const RangeOptions& options, const ChannelKind& kind) {
  EffectOptions effect;
  effect.channel = std::string(kind.name);
  effect.antialias = options.antialias && kind.channel_type == LR_CHANNEL_DEPTH;
  effect.auto_range = options.auto_range.empty()
                          ? std::string(kAutoRangeDefault)
                          : options.auto_range;
  return RenderPlan::for_channel(effect, kind, 32);
}

// The frames' shared range, read side by side.
SharedRange range_of_frames(const RangeOptions& options, const FramePlan& plan,
                            const MappingOptions& mapping,
                            const RenderPlan& render) {
  const int workers = std::clamp(options.jobs ? options.jobs : core_count(), 1,
                                 static_cast<int>(plan.jobs.size()));
  FrameRequest request = render.request();
  // Frames read side by side share the cores between their decodes.
  request.decode_threads = std::max(1, core_count() / workers);
  // One frame may take the whole limit; the frames read side by side
  // share it, fewer at once when memory is short.
  MemoryBudget budget(memory_limit(options.source));
  request.memory_limit = budget.total();
  request.budget = &budget;
  return shared_range(plan.jobs, mapping, request, render, workers);
}

// Each frame that could not be read said; without --keep-going, none
// written for them.
void report_left_out(const RangeOptions& options, const FramePlan& plan,
                     const SharedRange& shot) {
  Messages& out = messages();
  for (const FrameLeftOut& f : shot.left_out) {
    if (options.keep_going) {
      out.warning("frame " + std::to_string(f.frame) + ": " + f.reason +
                  "; left out of the range");
    } else {
      out.status("frame " + std::to_string(f.frame) + ": " + f.reason);
    }
  }
  if (!shot.left_out.empty() && !options.keep_going) {
    throw InputError(
        options.output +
        ": not written: " + std::to_string(shot.left_out.size()) + " of " +
        std::to_string(plan.jobs.size()) +
        (plan.jobs.size() == 1 ? " frame" : " frames") +
        " could not be read (--keep-going leaves them out of the range)");
  }
  if (shot.frames.empty()) {
    throw InputError(options.output + ": not written: no frame of " +
                     options.input + " could be read");
  }
}

}  // namespace

int run_range(const RangeOptions& options) {
  const ChannelKind& kind = ranged_kind(options);
  const RenderPlan render = range_plan(options, kind);
  const MappingOptions mapping = mapping_options(options.source);
  // The frames as render finds them; the input stands in for the output,
  // which is one file here.
  const FramePlan plan = plan_frames(options.input, options.input,
                                     options.frames, options.keep_going);
  std::vector<FrameJob> writes = plan.jobs;
  for (FrameJob& job : writes) job.output = options.output;
  refuse_outputs_over_inputs(writes);
  check_writable_target(options.output);
  Messages& out = messages();
  out.set_quiet(options.quiet);
  if (!plan.missing.empty()) {
    const bool one = plan.missing.find_first_of(",-") == std::string::npos;
    out.warning(
        (one ? "frame " : "frames ") + plan.missing + " of " + options.input +
        (one ? " is" : " are") + " not on disk; ranging the " +
        std::to_string(plan.jobs.size()) + " found (--frames chooses frames)");
  }
  const SharedRange shot = range_of_frames(options, plan, mapping, render);
  report_left_out(options, plan, shot);
  const RangeFile file = range_file_of(shot, options.input, render);
  write_range_file(options.output, file);
  if (!file.black) {
    out.warning("--auto-range: no frame has finite values in the " +
                std::string(file.antialias ? "anti-aliased depth" : kind.name) +
                " pass; the range file leaves the points as they are");
  } else {
    out.note(range_file_line(file) + ", written to " + options.output);
  }
  return 0;
}

}  // namespace lumenrake::cli

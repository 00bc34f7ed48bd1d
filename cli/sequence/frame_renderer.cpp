#include "sequence/frame_renderer.h"

#include <malloc.h>

#include <algorithm>

#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "diagnostics/text_util.h"
#include "imageio/display_window.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/id_colours.h"
#include "passes/memory_estimate.h"
#include "sequence/option_words.h"
#include "sequence/point_words.h"
#include "session/black_white_points.h"
#include "session/no_channel_output.h"

namespace lumenrake::cli {

namespace {

// Refuses a --full-frame output its display window makes too large for the
// format or the memory limit, before the render.
void check_full_frame(const std::string& input, const std::string& output,
                      const ExrFacts& facts, std::uint64_t memory_limit,
                      int bits, int ds) {
  const ExrFacts reduced =
      facts.reduced(ds, 1, 1);  // only the display window's size is used
  const FrameSize size = display_size(reduced);
  const std::string frame = "--full-frame: the display window of " + input +
                            " is " + std::to_string(size.width) + " x " +
                            std::to_string(size.height);
  if (size.width > kMaxFrameSide || size.height > kMaxFrameSide) {
    throw InputError(frame + ", more than the " +
                     std::to_string(kMaxFrameSide) +
                     " pixels each way the tool writes");
  }
  // The output world at the display window's size.
  MemoryEstimate estimate(static_cast<int>(size.width),
                          static_cast<int>(size.height));
  estimate.add_per_pixel(world_pixel_bytes(bits));
  estimate.check_for(memory_limit, frame + ", which");
  check_format_limits(output, static_cast<int>(size.width),
                      static_cast<int>(size.height));
}

}  // namespace

void FramePointsLog::record(int frame, const FramePoints& points) {
  std::lock_guard lock(mutex_);
  points_[frame] = points;
}

FramePoints FramePointsLog::of(int frame) const {
  std::lock_guard lock(mutex_);
  const auto it = points_.find(frame);
  return it == points_.end() ? FramePoints{} : it->second;
}

FrameRequest FrameRenderer::frame_request() {
  FrameRequest request = run_.request;
  request.spare_bytes = &spare_;
  // The memory this worker held for its last frame (the buffers and the
  // host's worlds it keeps for this one) is what this frame takes first;
  // when the frames beside it leave too little, those go before it waits.
  request.previous_hold = &held_;
  request.before_memory_wait = [this] {
    spare_.clear();
    session_.reset();
    // And the heap's free pages go back to the system, so that what the
    // budget no longer counts is no longer resident either.
    ::malloc_trim(0);
  };
  request.fresh_pages = run_.frames == 1;
  request.decode_threads = run_.threads_now();
  return request;
}

// A sequence's sessions keep their worlds from frame to frame, on huge
// pages; a job of one frame writes its worlds once (sim::HostOptions).
sim::HostOptions FrameRenderer::session_options() const {
  sim::HostOptions options = sim::HostOptions::for_tools();
  options.huge_pages = run_.frames > 1;
  return options;
}

void FrameRenderer::render(const FrameJob& job) {
  if (!session_) session_.emplace(*run_.module, session_options());
  const RenderPlan& plan = run_.plan;
  const std::string lone = lone_point_warning(
      plan.effect, *plan.kind, session_->as_rendered(plan.settings));
  if (!lone.empty()) messages().warning(lone);
  const FrameRequest request = frame_request();
  std::optional<FrameInput> kept =
      run_.kept ? run_.kept->take(job.frame) : std::nullopt;
  FrameInput frame =
      kept ? std::move(*kept) : load_frame(job.input, run_.mapping, request);
  if (!session_) session_.emplace(*run_.module, session_options());
  for (const std::string& note : frame.notes) messages().note(note);
  for (const std::string& w : frame.warnings) messages().warning(w);
  EffectSettings settings = plan.settings;
  settings.frame = job.frame;
  if (run_.full_frame && frame.facts) {
    check_full_frame(job.input, run_.output, *frame.facts, request.memory_limit,
                     plan.bits, plan.effect.downsample);
    if (!fill_) fill_ = no_channel_output(*session_, settings);
  }
  std::vector<std::string> notes;
  if (plan.ids_lost_at_8_bits(frame)) {
    notes.push_back("--id-colours: " +
                    ids_above_a_byte_note(job.input, "--bits 16"));
  }
  const std::vector<std::string> unset = set_points(job, frame, settings);
  notes.insert(notes.end(), unset.begin(), unset.end());
  if (run_.points_log)
    run_.points_log->record(job.frame, {settings.black, settings.white});
  if (plan.effect.antialias && request.with_antialias &&
      !frame.find(LR_CHANNEL_DEPTH_AA)) {
    std::erase_if(settings.user_set, [](const auto& set) {
      return set.second == Setting::kAntiAlias;
    });
    notes.push_back("--antialias: " + job.input +
                    " has no anti-aliased depth pass (map one with --map "
                    "dpaa=NAME)");
  }
  const std::optional<ExrFacts> facts = std::move(frame.facts);
  held_ = std::move(frame.memory);
  const std::vector<std::string> greyed =
      greyed_out_warnings(session_->render_into(
          std::move(frame), settings,
          [&](const RenderedImage& image) { write(job, image, facts); }));
  notes.insert(notes.end(), greyed.begin(), greyed.end());
  for (const std::string& note : notes) messages().warning(note);
}

std::vector<std::string> FrameRenderer::set_points(
    const FrameJob& job, const FrameInput& frame,
    EffectSettings& settings) const {
  const RenderPlan& plan = run_.plan;
  const std::string ranged = plan.ranged_name(frame);
  Messages& out = messages();
  if (const std::optional<RangeFile>& shot = run_.shot_points) {
    if (shot->black) {
      settings.black = *shot->black;
      settings.white = *shot->white;
    }
    out.note(range_file_line(*shot) + ", from " + run_.shot_points_path);
    return {};
  }
  if (run_.shared) {
    const std::string line = run_.shared->apply(plan.points, ranged, settings);
    if (!line.empty()) out.note(line);
    return {};
  }
  std::vector<std::string> notes;
  const std::optional<ValueRange> range = plan.own_range(frame);
  if (plan.auto_range() && !range) {
    notes.push_back("--auto-range: " + job.input +
                    " has no finite values in the " + ranged +
                    " pass; black and white points left as they are");
  }
  const std::string line = apply_points(plan.points, ranged, range, settings);
  if (!line.empty()) {
    out.note(run_.frames > 1
                 ? "frame " + std::to_string(job.frame) + ": " + line
                 : line);
  }
  return notes;
}

// Written straight from the host's output world, unless the tool colours
// the IDs afterwards. An EXR keeps the input's windows and frame
// attributes.
void FrameRenderer::write(const FrameJob& job, const RenderedImage& image,
                          const std::optional<ExrFacts>& facts) {
  // Rendered: the channel bytes are kept for the next frame, or with no
  // next frame given back before the encoder needs its memory.
  spare_ = session_->take_spare_bytes();
  if (run_.frames == 1) spare_.clear();
  std::optional<ExrFacts> reduced;
  const int ds = run_.plan.effect.downsample;
  if (facts) reduced = facts->reduced(ds, image.width, image.height);
  ExrForm form;
  form.facts = reduced ? &*reduced : nullptr;
  form.grey = run_.plan.grey;
  run_.plan.finish(image, [&](const RenderedImage& shown) {
    if (!run_.full_frame || !reduced) {
      write_image(job.output, shown, form);
      return;
    }
    // The frame's pixels are all the output's, so an EXR's data window
    // becomes its display window.
    const RenderedImage framed = in_display_window(shown, *fill_, *reduced);
    reduced->data_window = reduced->display_window;
    write_image(job.output, framed, form);
  });
}

}  // namespace lumenrake::cli

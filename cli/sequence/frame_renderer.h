#pragma once

// Renders the frames of a render through the effect and writes them, one
// worker's frames after another through one host session.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imageio/exr_facts.h"
#include "imageio/rendered_image.h"
#include "passes/frame_input.h"
#include "passes/pass_mapping.h"
#include "sequence/frame_jobs.h"
#include "sequence/range_file.h"
#include "sequence/render_plan.h"
#include "sequence/shared_range.h"
#include "session/effect_session.h"

namespace lumenrake::cli {

// The points each frame was given, by frame number, for a summary; safe to
// record from several workers.
struct FramePoints {
  std::optional<double> black;  // none: the effect's own
  std::optional<double> white;
};
class FramePointsLog {
 public:
  void record(int frame, const FramePoints& points);
  FramePoints of(int frame) const;

 private:
  mutable std::mutex mutex_;
  std::map<int, FramePoints> points_;
};

// What every frame of one render shares.
struct RenderRun {
  const EffectModule* module = nullptr;
  RenderPlan plan;
  MappingOptions mapping;
  FrameRequest request;  // with the memory limit and the format's checks
  std::size_t frames = 1;
  std::string output;  // as given: a pattern for a sequence
  // The display window's frame around a crop's render (--full-frame).
  bool full_frame = false;
  std::optional<SharedRange> shared;  // a sequence's one range
  KeptFrames* kept = nullptr;         // frames the range decoded, to take
  // --range-from: the shot's points, which every frame takes.
  std::optional<RangeFile> shot_points;
  std::string shot_points_path;
  FramePointsLog* points_log = nullptr;  // when set, each frame's points
  // Each frame's share of the cores, for the estimate of its decode's
  // scratch: frames rendered side by side share the cores. 0: one per core.
  // With `share`, the share as the frame starts. (The decodes and encodes
  // themselves take the cores as they come free: imageio/shared_work.h.)
  int threads = 0;
  const CoreShare* share = nullptr;
  int threads_now() const { return share ? share->threads() : threads; }
};

// One worker's renderer. Its host session serves all of the worker's
// frames: a tool's session frees the chunks given back instead of keeping
// them and keeps its worlds from one frame to the next, and each frame is
// decoded into the channel bytes of the one before.
class FrameRenderer {
 public:
  explicit FrameRenderer(const RenderRun& run) : run_(run) {}

  // Reads, renders and writes one frame; the notes of its points on
  // standard error, then its warnings. Throws InputError when the frame
  // cannot be read or rendered.
  void render(const FrameJob& job);

 private:
  // The run's request for this worker's next frame: it decodes into the
  // bytes of the one before and takes the memory that one held first.
  FrameRequest frame_request();
  sim::HostOptions session_options() const;
  // Sets the frame's points; gives the warnings of what it could not do.
  std::vector<std::string> set_points(const FrameJob& job,
                                      const FrameInput& frame,
                                      EffectSettings& settings) const;
  void write(const FrameJob& job, const RenderedImage& image,
             const std::optional<ExrFacts>& facts);

  const RenderRun& run_;
  std::optional<EffectSession> session_;
  std::vector<std::vector<std::uint8_t>> spare_;
  // The share of the memory budget its last frame took, held while its
  // buffers are kept for the next.
  MemoryBudget::Hold held_;
  // For --full-frame: the effect's output where there is no channel.
  std::optional<RenderedImage> fill_;
};

}  // namespace lumenrake::cli

#pragma once

// The black and white points a sequence shares: one auto range over all of
// its frames, so that the render does not flicker from frame to frame.

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "passes/auto_range.h"
#include "passes/frame_input.h"
#include "passes/pass_mapping.h"
#include "sequence/frame_jobs.h"
#include "sequence/render_plan.h"

namespace lumenrake::cli {

// A frame that gave nothing to the range: it could not be read.
struct FrameLeftOut {
  int frame = 0;
  std::string input;
  std::string reason;
};

struct SharedRange {
  // The lowest low and highest high of the frames' own ranges; none when no
  // frame read has a finite value in the ranged pass.
  std::optional<ValueRange> range;
  int frames_read = 0;                 // the frames it came from
  std::vector<int> frames;             // those frames, ascending
  std::vector<FrameLeftOut> left_out;  // ascending by frame

  // Sets the points of `settings` from the range (of the pass named
  // `ranged`); gives the line that says so, "... over N frames", or empty.
  std::string apply(const PointPlan& points, std::string_view ranged,
                    EffectSettings& settings) const;
};

// Frames decoded for the shared range and kept for their render, so that
// each frame is decoded once, as far as the memory limit allows: the frames
// kept and the workers' frames in flight stay within it together.
class KeptFrames {
 public:
  // `limit`: the job's memory limit; `workers`: frames rendered side by
  // side, each holding its channels and `other_bytes_per_pixel` per pixel.
  // With `budget`, each frame kept holds its share there as reserved.
  KeptFrames(std::uint64_t limit, int workers,
             std::uint64_t other_bytes_per_pixel,
             MemoryBudget* budget = nullptr)
      : limit_(limit),
        workers_(static_cast<std::uint64_t>(std::max(workers, 1))),
        other_(other_bytes_per_pixel),
        budget_(budget) {}

  // Keeps `frame` for the job of frame number `number` when it fits.
  void keep(int number, FrameInput&& frame);
  // The frame kept for `number`, taken out; none when it was not kept.
  std::optional<FrameInput> take(int number);
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, FrameInput> frames_;
  std::uint64_t limit_, workers_, other_;
  std::uint64_t used_ = 0;
  std::uint64_t largest_need_ = 0;  // of one frame in flight
  MemoryBudget* budget_ = nullptr;
};

// Whether a render of `frames` frames by `plan` shares one range: an auto
// range over more than one frame, unless each frame is to have its own.
bool shares_one_range(const RenderPlan& plan, std::size_t frames);

// Reads each frame's ranged pass once, on `workers` threads, and merges
// their ranges. A frame that cannot be read (an InputError) is left out and
// listed with its reason, to be named by the render that follows. With
// `kept`, each frame is read as its render reads it (`request` is the
// render's) and kept there where it fits.
SharedRange shared_range(const std::vector<FrameJob>& jobs,
                         const MappingOptions& mapping, FrameRequest request,
                         const RenderPlan& plan, int workers,
                         KeptFrames* kept = nullptr);

}  // namespace lumenrake::cli

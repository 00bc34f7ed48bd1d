#pragma once

// `render --json`: what a render did, as one JSON document for a script or
// a farm scheduler to read (the "render" document of docs/json.md).

#include <optional>
#include <string>
#include <vector>

#include "commands/options.h"
#include "diagnostics/json.h"
#include "passes/channel_kinds.h"
#include "sequence/frame_jobs.h"
#include "sequence/frame_plan.h"
#include "sequence/frame_renderer.h"

namespace lumenrake::cli {

// The points a render gave the effect, and where they came from.
struct PointsUsed {
  // "range-from", "auto-range" (one range for all frames),
  // "auto-range-per-frame", "asked", "as-rendered" or "effect".
  std::string source;
  std::optional<double> black;  // shared by every frame; none: per frame
  std::optional<double> white;  // or the effect's own
  std::string ranged;           // the pass ranged, for an auto range
  int frames_ranged = 0;        // for one range over the frames
};

Json render_summary(const RenderOptions& options, const ChannelKind& kind,
                    int bits, const FramePlan& plan,
                    const FrameRunReport& report, const PointsUsed& points,
                    const FramePointsLog& frame_points, double seconds);

}  // namespace lumenrake::cli

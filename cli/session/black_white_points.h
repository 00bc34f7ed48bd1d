#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "passes/frame_input.h"
#include "session/effect_session.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

// The black and white points' valid range, -kPointLimit to kPointLimit.
inline constexpr double kPointLimit = 1e7;

// A range's end as a point: within the valid range.
inline double limited_point(float v) {
  return std::clamp(double(v), -kPointLimit, kPointLimit);
}

// Where the black and white points of a render come from.
enum class PointSource {
  kEffect,     // the effect's own defaults (the points play no part)
  kAsked,      // --black and/or --white, given to the effect as they are
  kAutoRange,  // the shown pass's auto range
  kAsRendered  // 0 to 1: the unclamped colour as it was rendered
};

struct PointPlan {
  PointSource source = PointSource::kEffect;
  double clip_percent = kDefaultRangeClip;  // for kAutoRange
  bool per_frame = false;                   // kAutoRange in a sequence
};

// What the options ask for the shown channel: --black/--white as given;
// --auto-range[=P]; else the auto range for depth and 0 to 1 for the
// unclamped colour. SettingError for the auto range beside a point given,
// or a share that is not a percentage below 50.
PointPlan plan_points(const EffectOptions& options, const ChannelKind& shown);

// The channel type whose values the effect maps through the points: the
// anti-aliased depth when it is asked for and the frame has it.
std::uint32_t ranged_channel(const EffectOptions& options,
                             const ChannelKind& shown, const FrameInput& frame);

// The auto range of the pass the effect will show in `frame`, or none.
std::optional<ValueRange> frame_range(const EffectOptions& options,
                                      const ChannelKind& shown,
                                      const FrameInput& frame,
                                      double clip_percent);

}  // namespace lumenrake::cli

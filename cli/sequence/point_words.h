#pragma once

// The points chosen for a render and what the tool says of them: the line
// that tells which points the effect is given, and the warning for a point
// given alone.

#include <optional>
#include <string>
#include <string_view>

#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "session/black_white_points.h"
#include "session/effect_session.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

// A point as the tool's lines show it: "2", "0.0123457".
std::string point_number(double v);

// The share of an auto range left out: "its smallest and largest value",
// "0.5% left out at each end".
std::string clipped_text(double clip_percent);

// Sets the points of `settings` by the plan, from `range` (of the pass
// named `ranged`) for kAutoRange, kept at the effect's defaults when there
// is none. Gives the line that says which points were chosen, empty when
// the user gave them.
std::string apply_points(const PointPlan& plan, std::string_view ranged,
                         const std::optional<ValueRange>& range,
                         EffectSettings& settings);

// For --black or --white given alone on a channel the effect maps through
// the points (depth, unclamped colour), the warning that the other point
// stays at the value the effect's parameter setup gave (`rendered`: the
// settings as the render uses them); empty otherwise.
std::string lone_point_warning(const EffectOptions& options,
                               const ChannelKind& shown,
                               const EffectSettings& rendered);

}  // namespace lumenrake::cli

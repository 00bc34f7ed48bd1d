#pragma once

#include "core/channel_kinds.h"
#include "core/frame_input.h"
#include "tool/effect_run.h"
#include "tool/options.h"

namespace lumenrake::cli {

// The parameters the render options ask for, at `bits` per component.
EffectSettings settings_for(const EffectOptions& options,
                            const ChannelKind& kind, int bits);

// With --auto-range, black and white from the frame's finite range (an
// explicit --black or --white still wins); a warning when there is none.
void apply_auto_range(const EffectOptions& options, const FrameInput& frame,
                      const std::string& source, EffectSettings& settings,
                      std::vector<std::string>& warnings);

// The cores of the machine, at least 1.
int core_count();

}  // namespace lumenrake::cli

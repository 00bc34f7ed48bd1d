#pragma once

#include "core/channel_kinds.h"
#include "core/frame_input.h"
#include "tool/effect_run.h"
#include "tool/options.h"

namespace lumenrake::cli {

// The parameters the render options ask for, at `bits` per component.
EffectSettings settings_for(const EffectOptions& options,
                            const ChannelKind& kind, int bits);

// The cores of the machine, at least 1.
int core_count();

}  // namespace lumenrake::cli

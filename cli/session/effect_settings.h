#pragma once

#include "diagnostics/core_count.h"
#include "passes/channel_kinds.h"
#include "passes/frame_input.h"
#include "session/effect_session.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

// The parameters the render options ask for, at `bits` per component.
EffectSettings settings_for(const EffectOptions& options,
                            const ChannelKind& kind, int bits);

// Throws SettingError for the legacy render path at 32 bits, which the
// host's older render call does not render.
void check_legacy_bits(bool legacy, int bits);

}  // namespace lumenrake::cli

#pragma once

#include "imageio/rendered_image.h"
#include "session/effect_session.h"

namespace lumenrake::cli {

// What the effect renders at `settings`' depth where the layer has no
// channel of the shown type: its one pixel, rendered by the effect on a
// 1 x 1 layer without channels (opaque black, as the effect fills its
// output before it looks for the channel). A crop's frame is filled with
// it outside the data window.
RenderedImage no_channel_output(EffectSession& session,
                                EffectSettings settings);

}  // namespace lumenrake::cli

#include "session/no_channel_output.h"

namespace lumenrake::cli {

RenderedImage no_channel_output(EffectSession& session,
                                EffectSettings settings) {
  FrameInput empty;
  empty.width = 1;
  empty.height = 1;
  settings.downsample = 1;
  // Nothing of this render is the user's to be warned about.
  settings.user_set.clear();
  settings.layer_3d = false;
  return session.render(empty, settings).image;
}

}  // namespace lumenrake::cli

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passes/channel_kinds.h"
#include "session/effect_session.h"

namespace lumenrake::cli {

// The lines under a render on a contact sheet: the channel's name (as
// `shown_name`), how its values were mapped to grey or colour (the black
// and white points for depth and unclamped colour, the effect's fixed
// mapping for the others, or the ID colours), and the file channels it came
// from when `sources` are given.
std::vector<std::string> tile_caption(const ChannelKind& kind,
                                      std::string_view shown_name,
                                      const EffectSettings& settings,
                                      bool id_colours,
                                      std::span<const std::string> sources);

}  // namespace lumenrake::cli

#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/channel_table.h"
#include "lumenrake_host.h"

namespace lumenrake::readout {

using Line = char[LR_READOUT_LINE_SIZE];

// Copies a plain text into the line, cut at a character boundary when it
// would not fit.
void copy_line(Line& line, const char* text);

// The second line for the element of `channel` at `element`, which holds
// at least the components the channel's row names, in the row's readout
// text and form. The values are shown raw:
// no clamping, no mapping through the black and white points.
void format_value(const lr_in_data* in, const ChannelDescriptor& channel,
                  const std::byte* element, Line& line);

}  // namespace lumenrake::readout

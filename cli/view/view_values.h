#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "passes/channel_data.h"

namespace lumenrake::cli {

// The values of a channel element as the tool handed them to the host:
// float components as they are, IDs and colour bytes as integers, the
// unclamped colour decoded from its shared exponent.
std::vector<double> element_values(const ChannelData& channel, int x, int y);

// "11.7031" / "0.25, 0.5" / "25": the element's values for the info panel's
// raw line, floats with all the digits they hold.
std::string element_text(const ChannelData& channel, int x, int y);

// The smallest and largest value of the channel's components that count
// (as the auto range counts them, without leaving out any share), or of
// every element value for channels the auto range does not take (IDs,
// background colour). None when there is none.
std::optional<std::pair<double, double>> value_extent(
    const ChannelData& channel);

// `bins` counts of every component value of the channel within
// [low, high] (the top bin holding high itself); values outside, and
// values that are not numbers, are left out.
std::vector<std::uint32_t> value_histogram(const ChannelData& channel,
                                           double low, double high, int bins);

}  // namespace lumenrake::cli

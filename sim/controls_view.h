#pragma once

#include <vector>

namespace lumenrake::sim {

class Host;

// The controls as the user sees them now: the indices (1 and up) of those
// greyed out, from the UI flags the host was last told.
std::vector<int> greyed_out_controls(const Host& host);

}  // namespace lumenrake::sim

/*
 * Collects, in ascending order, the parameters from index 1 that the host holds as disabled.
 */
#include "sim/controls_view.h"

#include "sim/host.h"

namespace lumenrake::sim {

std::vector<int> greyed_out_controls(const Host& host) {
  std::vector<int> out;
  for (int i = 1; i < host.param_count(); ++i) {
    if (!host.control_enabled(i)) out.push_back(i);
  }
  return out;
}

}  // namespace lumenrake::sim

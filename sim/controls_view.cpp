#include "sim/controls_view.h"

#include <cstring>

#include "sim/host.h"

namespace lumenrake::sim {

std::vector<int> greyed_out_controls(const Host& host) {
  std::vector<int> out;
  for (int i = 1; i < host.param_count(); ++i) {
    if (!host.control_enabled(i)) out.push_back(i);
  }
  return out;
}

std::string describe_controls(const Host& host) {
  std::string out;
  for (int i = 1; i < host.param_count(); ++i) {
    const lr_param_def& def = host.param(i);
    out += std::to_string(i) + " " +
           std::string(def.name, strnlen(def.name, sizeof def.name)) + ": " +
           (host.control_enabled(i) ? "enabled" : "greyed out") + "\n";
  }
  return out;
}

}  // namespace lumenrake::sim

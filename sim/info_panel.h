#pragma once

#include <string>
#include <vector>

#include "sim/host.h"

namespace lumenrake::sim {

// The host's info panel: the two lines the effect last showed through the
// Adv App suite's info-panel text, and every pair shown so far.
struct InfoPanel {
  std::string line1;
  std::string line2;
  std::vector<std::pair<std::string, std::string>> shown;

  bool empty() const { return shown.empty(); }
};

InfoPanel& info_panel(Host& host);

}  // namespace lumenrake::sim

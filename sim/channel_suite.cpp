#include "sim/host.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {

// Not offered yet.
void install_channel_suite(Host&) {}

}  // namespace lumenrake::sim

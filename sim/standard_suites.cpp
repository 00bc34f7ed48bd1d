/*
 * Offers seven suites on the given host by running the installer of each once, in a fixed order.
 */
#include "sim/standard_suites.h"

namespace lumenrake::sim {

void install_standard_suites(Host& host) {
  install_channel_suite(host);
  install_adv_app_suite(host);
  install_param_utils_suite(host);
  install_interface_suite(host);
  install_layer_suite(host);
  install_item_suite(host);
  install_project_suite(host);
}

}  // namespace lumenrake::sim

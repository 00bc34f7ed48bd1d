#pragma once

namespace lumenrake::sim {

class Host;

// Each installer offers one standard suite on a Host (adds its table to
// host.suites()). Host's constructor calls install_standard_suites, which
// calls every one of them; each lives in its own sim/<name>_suite.cpp.
void install_channel_suite(Host& host);
void install_adv_app_suite(Host& host);
void install_param_utils_suite(Host& host);
void install_interface_suite(Host& host);
void install_layer_suite(Host& host);
void install_item_suite(Host& host);
void install_project_suite(Host& host);

void install_standard_suites(Host& host);

}  // namespace lumenrake::sim

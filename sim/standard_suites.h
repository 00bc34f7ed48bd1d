#pragma once

namespace lumenrake::sim {

class Host;

// Each installer offers one standard suite on a Host (adds its table to
// host.suites()). Host's constructor calls install_standard_suites, which
// calls every one of them; each lives in its own sim/<name>_suite.cpp.
//
// A suite op finds its host (Host::from_ref(ref) when it takes an effect
// reference, else Host::current_or_die("op")), then calls host.enter(...)
// first, which writes the ledger entry and consults the fault plan:
//
//   lr_err channel_count(lr_effect_ref ref, int32_t index, int32_t* out) {
//     Host& host = Host::from_ref(ref);
//     CallOutcome c = host.enter(call::kChannelCount, ledger_args(index));
//     if (c.fail_now()) return c.code;
//     if (c.null_out()) { *out = 0; return c.code; }
//     *out = ...;  // from host.project()
//     return c.code;  // 0, or the planned code after doing the work
//   }
//   const lr_channel_suite kTable = {&channel_count, ...};
//   void install_channel_suite(Host& host) {
//     host.suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &kTable);
//   }
//
// Whatever the effect must give back within the command is lent with
// host.lend(kind, key) and taken back with host.take_back(kind, key);
// chunk memory comes from host.new_chunk_rows(...) and is retired with
// host.retire_rows(...) at checkin. Per-host state of a suite lives in
// host.state<T>(); per-command resets go into host.add_command_hooks().
void install_channel_suite(Host& host);
void install_adv_app_suite(Host& host);
void install_param_utils_suite(Host& host);
void install_interface_suite(Host& host);
void install_layer_suite(Host& host);
void install_item_suite(Host& host);
void install_project_suite(Host& host);

void install_standard_suites(Host& host);

}  // namespace lumenrake::sim

#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/project_handles.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// Shows the control as the record's UI flags say. The record must be the
// one in the parameter list: the host reads its flags from there.
extern "C" lr_err sim_update_param_ui(lr_effect_ref ref, int32_t index,
                                      const lr_param_def* def) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(
      call::kUpdateParamUi,
      ledger_args(index, def != nullptr ? hex(def->ui_flags) : "(null)"));
  if (c.fail_now()) return c.code;
  if (index < 1 || index >= host.param_count()) {
    host.violation("update_param_ui of parameter " + std::to_string(index) +
                   ", which the effect did not declare");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (def == nullptr) {
    host.violation("update_param_ui with a null record");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (def != &host.param_record(index)) {
    host.violation("update_param_ui of parameter " + std::to_string(index) +
                   " with a record that is not the one in the list");
  }
  host.tell_ui_flags(index, def->ui_flags);
  return c.code;
}

const lr_param_utils_suite kParamUtilsSuite = {&sim_update_param_ui};

}  // namespace

void install_param_utils_suite(Host& host) {
  host.suites().add(LR_PARAM_UTILS_SUITE, LR_PARAM_UTILS_SUITE_VERSION,
                    &kParamUtilsSuite);
}

}  // namespace lumenrake::sim

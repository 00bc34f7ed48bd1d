/*
 * Gives an effect the layer it is applied to: the host is found from the effect reference, the
 * call is entered with it, and the outcome decides between an early error, a null layer and a
 * handle from hand_out_layer.
 */
#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/project_handles.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// The layer the effect is applied to.
extern "C" lr_err sim_get_effect_layer(lr_effect_ref ref,
                                       lr_layer_h* out_layer) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(call::kGetEffectLayer);
  if (c.fail_now()) return c.code;
  // Tested after fail_now, so a call that is made to fail returns its code without a violation for
  // the missing place.
  if (out_layer == nullptr) {
    host.violation("get_effect_layer with no place for the layer");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  *out_layer = c.null_out() ? nullptr : hand_out_layer(host);
  return c.code;
}

const lr_interface_suite kInterfaceSuite = {&sim_get_effect_layer};

}  // namespace

void install_interface_suite(Host& host) {
  host.suites().add(LR_INTERFACE_SUITE, LR_INTERFACE_SUITE_VERSION,
                    &kInterfaceSuite);
}

}  // namespace lumenrake::sim

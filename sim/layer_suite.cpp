/*
 * Leads from a layer handle to the handle of its source item, which the item suite then takes. The
 * host is the thread's current one, since the call carries no effect reference, so it has to be
 * made while a host is current.
 */
#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/project_handles.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// The layer's source item, or null when the project gives it none.
extern "C" lr_err sim_get_layer_source_item(lr_layer_h layer,
                                            lr_item_h* out_item) {
  Host& host = Host::current_or_die("get layer source item");
  CallOutcome c = host.enter(call::kGetLayerSourceItem);
  if (c.fail_now()) return c.code;
  if (out_item == nullptr) {
    host.violation("get_layer_source_item with no place for the item");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (!layer_is_valid(host, layer, "get_layer_source_item")) {
    *out_item = nullptr;
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // A layer without an item is a normal answer: the effect gets null with the call's own code and
  // no violation, and has to test the handle itself.
  const bool has_item = host.project().source_item_kind.has_value();
  *out_item = c.null_out() || !has_item ? nullptr : hand_out_item(host);
  return c.code;
}

const lr_layer_suite kLayerSuite = [] {
  lr_layer_suite s{};
  s.get_layer_source_item = &sim_get_layer_source_item;
  return s;
}();

}  // namespace

void install_layer_suite(Host& host) {
  host.suites().add(LR_LAYER_SUITE, LR_LAYER_SUITE_VERSION, &kLayerSuite);
}

}  // namespace lumenrake::sim

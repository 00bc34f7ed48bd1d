/*
 * Answers what kind of source item a handle stands for, the last step after an effect has got its
 * layer and that layer's item. The kind is read from the project at the time of the call, not from
 * the handle.
 */
#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/project_handles.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

extern "C" lr_err sim_get_item_kind(lr_item_h item, int16_t* out_kind) {
  Host& host = Host::current_or_die("get item kind");
  CallOutcome c = host.enter(call::kGetItemKind);
  if (c.fail_now()) return c.code;
  if (out_kind == nullptr) {
    host.violation("get_item_kind with no place for the kind");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (!item_is_valid(host, item, "get_item_kind")) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // The project's item is optional and may be gone although the handle still passes the check
  // above, so it is tested before it is read.
  const auto& kind = host.project().source_item_kind;
  if (!kind) {
    host.violation("get_item_kind of an item the layer no longer has");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  *out_kind = c.null_out() ? int16_t{0} : *kind;
  return c.code;
}

const lr_item_suite kItemSuite = [] {
  lr_item_suite s{};
  s.get_item_kind = &sim_get_item_kind;
  return s;
}();

}  // namespace

void install_item_suite(Host& host) {
  host.suites().add(LR_ITEM_SUITE, LR_ITEM_SUITE_VERSION, &kItemSuite);
}

}  // namespace lumenrake::sim

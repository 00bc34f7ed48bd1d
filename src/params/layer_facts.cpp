#include "params/layer_facts.h"

#include "core/reported_suite.h"
#include "core/suite_scope.h"

namespace lumenrake {
namespace {

// A table without the one operation we call is as unusable as a suite
// that could not be had.
template <typename Suite, typename Op>
void require(const SuiteScope<Suite>& scope, Op Suite::*op) {
  if (scope.get()->*op == nullptr) throw SuiteUnavailable{};
}

}  // namespace

bool source_item_is_3d(const lr_in_data* in) {
  // Made in this order, released item, layer, interface.
  SuiteScope<lr_interface_suite> interface(in, LR_INTERFACE_SUITE,
                                           LR_INTERFACE_SUITE_VERSION);
  require(interface, &lr_interface_suite::get_effect_layer);
  SuiteScope<lr_layer_suite> layers(in, LR_LAYER_SUITE, LR_LAYER_SUITE_VERSION);
  require(layers, &lr_layer_suite::get_layer_source_item);
  SuiteScope<lr_item_suite> items(in, LR_ITEM_SUITE, LR_ITEM_SUITE_VERSION);
  require(items, &lr_item_suite::get_item_kind);

  // The codes of these three are not examined: each fills its output, and
  // an output left as set here reads as "no source item".
  lr_layer_h layer = nullptr;
  interface->get_effect_layer(in->effect_ref, &layer);
  // No layer handle (the host failed to give one): no layer to ask about,
  // so no source item.
  if (layer == nullptr) return false;
  lr_item_h item = nullptr;
  layers->get_layer_source_item(layer, &item);
  if (item == nullptr) return false;
  std::int16_t kind = 0;
  items->get_item_kind(item, &kind);
  return kind == LR_ITEM_KIND_3D;
}

lr_err project_depth(const lr_in_data* in, lr_out_data* out,
                     std::uint8_t* depth) {
  *depth = 0;
  ReportedSuite<lr_proj_suite> suite(in, out, LR_PROJ_SUITE,
                                     LR_PROJ_SUITE_VERSION, nullptr);
  if (lr_err err = suite.acquire_code()) return err;
  lr_err err = LR_ERR_BAD_CALLBACK_PARAM;
  if (suite->get_project != nullptr && suite->get_project_depth != nullptr) {
    lr_project_h project = nullptr;
    err = suite->get_project(0, &project);
    // A null project has no depth: it stays 0.
    if (err == LR_ERR_NONE && project != nullptr) {
      err = suite->get_project_depth(project, depth);
    }
  }
  // The release's code is not examined.
  suite.release();
  return err;
}

}  // namespace lumenrake

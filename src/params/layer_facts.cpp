#include "params/layer_facts.h"

#include "core/suite_holder.h"

namespace lumenrake {

bool source_item_is_3d(const lr_in_data* in) {
  // Made in this order, released item, layer, interface. A table without
  // the one operation we call is as unusable as a suite that could not be
  // had: each throws SuiteUnavailable.
  SuiteHolder<lr_interface_suite> interface(in, nullptr, LR_INTERFACE_SUITE,
                                            LR_INTERFACE_SUITE_VERSION,
                                            OnFailure::Throw);
  interface.require(&lr_interface_suite::get_effect_layer);
  SuiteHolder<lr_layer_suite> layers(in, nullptr, LR_LAYER_SUITE,
                                     LR_LAYER_SUITE_VERSION, OnFailure::Throw);
  layers.require(&lr_layer_suite::get_layer_source_item);
  SuiteHolder<lr_item_suite> items(in, nullptr, LR_ITEM_SUITE,
                                   LR_ITEM_SUITE_VERSION, OnFailure::Throw);
  items.require(&lr_item_suite::get_item_kind);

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
  SuiteHolder<lr_proj_suite> suite(in, out, LR_PROJ_SUITE,
                                   LR_PROJ_SUITE_VERSION, OnFailure::Report);
  if (!suite.ok()) return suite.code();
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

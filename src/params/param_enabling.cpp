#include "params/param_enabling.h"

#include "core/suite_holder.h"

namespace lumenrake {

lr_err set_param_enabled(const lr_in_data* in, lr_param_list params,
                         std::int32_t index, bool enabled) {
  lr_param_def* def = params[index];
  const bool now_enabled = (def->ui_flags & LR_UI_FLAG_DISABLED) == 0;
  if (now_enabled == enabled) return LR_ERR_NONE;

  // Code 0 but nothing to call: the host cannot be told, so the record
  // keeps its state and the failure is not passed off as success.
  SuiteHolder<lr_param_utils_suite> suite(in, nullptr, LR_PARAM_UTILS_SUITE,
                                          LR_PARAM_UTILS_SUITE_VERSION,
                                          OnFailure::Return);
  if (!suite.require(&lr_param_utils_suite::update_param_ui)) {
    return suite.code();
  }

  if (enabled) {
    def->ui_flags &= ~std::uint32_t{LR_UI_FLAG_DISABLED};
  } else {
    def->ui_flags |= LR_UI_FLAG_DISABLED;
  }
  // The record keeps its new flags whatever the host answers.
  suite->update_param_ui(in->effect_ref, index, def);
  return LR_ERR_NONE;
}

}  // namespace lumenrake

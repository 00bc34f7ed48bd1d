#include "params/param_enabling.h"

namespace lumenrake {

lr_err set_param_enabled(const lr_in_data* in, lr_param_list params,
                         std::int32_t index, bool enabled) {
  lr_param_def* def = params[index];
  const bool now_enabled = (def->ui_flags & LR_UI_FLAG_DISABLED) == 0;
  if (now_enabled == enabled) return LR_ERR_NONE;

  // Without a suite access table there is nothing to acquire from.
  if (in->suites == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
  const void* raw = nullptr;
  if (lr_err err = in->suites->acquire(LR_PARAM_UTILS_SUITE,
                                       LR_PARAM_UTILS_SUITE_VERSION, &raw)) {
    return err;
  }
  const auto* suite = static_cast<const lr_param_utils_suite*>(raw);
  if (suite == nullptr || suite->update_param_ui == nullptr) {
    // Code 0 but nothing to call: the host cannot be told, so the record
    // keeps its state and the failure is not passed off as success. A
    // table that never came is not released.
    if (suite != nullptr) {
      in->suites->release(LR_PARAM_UTILS_SUITE, LR_PARAM_UTILS_SUITE_VERSION);
    }
    return LR_ERR_BAD_CALLBACK_PARAM;
  }

  if (enabled) {
    def->ui_flags &= ~std::uint32_t{LR_UI_FLAG_DISABLED};
  } else {
    def->ui_flags |= LR_UI_FLAG_DISABLED;
  }
  // The record keeps its new flags whatever the host answers.
  suite->update_param_ui(in->effect_ref, index, def);
  in->suites->release(LR_PARAM_UTILS_SUITE, LR_PARAM_UTILS_SUITE_VERSION);
  return LR_ERR_NONE;
}

}  // namespace lumenrake

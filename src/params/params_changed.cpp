#include "core/first_error.h"
#include "params/layer_facts.h"
#include "params/param_commands.h"
#include "params/param_enabling.h"

namespace lumenrake {
namespace {

// Records 1 to 6 are read and written in place; a list without them cannot
// be served.
bool controls_present(lr_param_list params) {
  if (params == nullptr) return false;
  for (std::int32_t i = LR_PARAM_CHANNEL; i <= LR_PARAM_INVERT; ++i) {
    if (params[i] == nullptr) return false;
  }
  return true;
}

}  // namespace

// Handles the controls in the order 2, 3, 1, 5, 6, 4: the host is asked
// about the source item before the popup is set, about the project after.
lr_err params_changed(lr_in_data* in, lr_out_data* out, lr_param_list params) {
  if (!controls_present(params)) return LR_ERR_BAD_CALLBACK_PARAM;
  const std::int32_t p = params[LR_PARAM_CHANNEL]->u.popup.value;
  const bool depth_channel = p == LR_POPUP_DEPTH;
  const bool mapped_channel = depth_channel || p == LR_POPUP_UNCLAMPED;

  FirstError result;
  result.keep(
      set_param_enabled(in, params, LR_PARAM_BLACK_POINT, mapped_channel));
  if (result.ok()) {
    result.keep(
        set_param_enabled(in, params, LR_PARAM_WHITE_POINT, mapped_channel));
  }

  // Asked whatever the points gave; may throw, leaving them as just set.
  const bool item_3d = source_item_is_3d(in);

  if (result.ok()) {
    result.keep(set_param_enabled(in, params, LR_PARAM_CHANNEL, !item_3d));
  }
  if (!result.ok()) return result.code();

  std::uint8_t project = 0;
  if (lr_err err = project_depth(in, out, &project)) return err;

  if (lr_err err = set_param_enabled(
          in, params, LR_PARAM_CLAMP_OUTPUT,
          depth_channel && project == LR_PROJECT_DEPTH_FLOAT)) {
    return err;
  }
  if (lr_err err =
          set_param_enabled(in, params, LR_PARAM_INVERT, depth_channel)) {
    return err;
  }
  return set_param_enabled(in, params, LR_PARAM_ANTI_ALIAS,
                           depth_channel && item_3d);
}

}  // namespace lumenrake

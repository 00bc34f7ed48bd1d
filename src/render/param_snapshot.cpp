#include "render/param_snapshot.h"

namespace lumenrake {

lr_err take_param_snapshot(const lr_in_data* in, ParamSnapshot* snapshot) {
  if (in->callbacks.checkout_param == nullptr ||
      in->callbacks.checkin_param == nullptr) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  for (std::int32_t i = LR_PARAM_CHANNEL; i <= LR_PARAM_INVERT; ++i) {
    lr_param_def record{};
    lr_err err =
        in->callbacks.checkout_param(in->effect_ref, i, in->current_time,
                                     in->time_step, in->time_scale, &record);
    if (err != LR_ERR_NONE) return err;
    // Copied before checkin: the host may reuse the record once it is back.
    snapshot->params[i] = record;
    err = in->callbacks.checkin_param(in->effect_ref, &record);
    if (err != LR_ERR_NONE) return err;
  }
  return LR_ERR_NONE;
}

std::uint32_t select_channel_type(const ParamSnapshot& snapshot) {
  switch (snapshot.channel()) {
    case LR_POPUP_OBJECT_ID:
      return LR_CHANNEL_OBJECT_ID;
    case LR_POPUP_TEXTURE_UV:
      return LR_CHANNEL_TEXTURE_UV;
    case LR_POPUP_NORMALS:
      return LR_CHANNEL_NORMALS;
    case LR_POPUP_COVERAGE:
      return LR_CHANNEL_COVERAGE;
    case LR_POPUP_BACKGROUND:
      return LR_CHANNEL_BACKGROUND;
    case LR_POPUP_UNCLAMPED:
      return LR_CHANNEL_UNCLAMPED;
    case LR_POPUP_MATERIAL_ID:
      return LR_CHANNEL_MATERIAL_ID;
    case LR_POPUP_DEPTH:
      // A greyed-out checkbox does not count, whatever its value.
      if (snapshot.anti_alias() && !snapshot.anti_alias_disabled()) {
        return LR_CHANNEL_DEPTH_AA;
      }
      return LR_CHANNEL_DEPTH;
    default:
      return LR_CHANNEL_DEPTH;
  }
}

}  // namespace lumenrake

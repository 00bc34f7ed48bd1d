#include "render/param_snapshot.h"

#include "channel/channel_table.h"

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
  const ChannelDescriptor* channel = channel_for_popup(snapshot.channel());
  if (channel == nullptr) return LR_CHANNEL_DEPTH;
  // A greyed-out checkbox does not count, whatever its value.
  if (channel->anti_aliased != 0 && snapshot.anti_alias() &&
      !snapshot.anti_alias_disabled()) {
    return channel->anti_aliased;
  }
  return channel->channel_type;
}

}  // namespace lumenrake

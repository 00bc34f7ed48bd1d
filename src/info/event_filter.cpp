#include "info/info_commands.h"
#include "info/pointer_readout.h"

namespace lumenrake {

lr_err event_filter(lr_in_data* in, lr_out_data* out, lr_param_list params,
                    lr_world*, lr_event_extra* event) {
  if (event == nullptr || event->event_type != LR_EVENT_CLICK) {
    return LR_ERR_NONE;
  }
  // Unsigned: only kinds 0 and 1 pass, nothing negative slips through.
  std::optional<std::uint32_t> kind = window_kind(event);
  if (!kind || *kind > LR_WINDOW_LAYER) return LR_ERR_NONE;
  try {
    // The readout's code stays with the effect: messages it wrote stand in
    // the output record, but the event command itself gives 0.
    pointer_readout(in, out, params, event);
  } catch (...) {
    // Its holders have given everything back; nothing reaches the host.
  }
  return LR_ERR_NONE;
}

}  // namespace lumenrake

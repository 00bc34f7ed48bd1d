#include "frame/handlers.h"

namespace lumenrake {

lr_err event_filter(lr_in_data*, lr_out_data*, lr_param_list, lr_world*,
                    lr_event_extra*) {
  return LR_ERR_NONE;
}

}  // namespace lumenrake

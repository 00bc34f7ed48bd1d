#include "frame/handlers.h"

namespace lumenrake {

lr_err render_command(lr_in_data*, lr_out_data*, lr_param_list, lr_world*) {
  return LR_ERR_NONE;
}

lr_err smart_pre_render(lr_in_data*, lr_pre_render_extra*) {
  return LR_ERR_NONE;
}

lr_err smart_render(lr_in_data*, lr_out_data*, lr_smart_render_extra*) {
  return LR_ERR_NONE;
}

}  // namespace lumenrake

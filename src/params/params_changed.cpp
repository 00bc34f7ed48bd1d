#include "frame/handlers.h"

namespace lumenrake {

lr_err params_changed(lr_in_data*, lr_out_data*, lr_param_list) {
  return LR_ERR_NONE;
}

}  // namespace lumenrake

#include "frame/handlers.h"

namespace lumenrake {

lr_err params_setup(lr_in_data*, lr_out_data*, lr_param_list) {
  return LR_ERR_NONE;
}

}  // namespace lumenrake

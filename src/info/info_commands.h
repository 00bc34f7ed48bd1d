#pragma once

#include "lumenrake_host.h"

namespace lumenrake {

// Event command (selector 15); always gives 0.
lr_err event_filter(lr_in_data* in, lr_out_data* out, lr_param_list params,
                    lr_world* output, lr_event_extra* event);

}  // namespace lumenrake

#pragma once

#include "lumenrake_host.h"

// The parameter commands. Each gives a host error code and may throw
// (FilterMain turns exceptions into codes).
namespace lumenrake {

// Parameter setup (selector 4).
lr_err params_setup(lr_in_data* in, lr_out_data* out, lr_param_list params);

// User-changed-parameter and update-parameters-UI (selectors 13 and 14).
lr_err params_changed(lr_in_data* in, lr_out_data* out, lr_param_list params);

}  // namespace lumenrake

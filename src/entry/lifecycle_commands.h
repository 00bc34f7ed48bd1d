#pragma once

#include "lumenrake_host.h"

// The lifecycle commands, served by the entry itself.
namespace lumenrake {

// About (selector 0).
lr_err about(lr_in_data* in, lr_out_data* out);

// Global setup and setdown (selectors 1 and 3).
lr_err global_setup(lr_in_data* in, lr_out_data* out);
lr_err global_setdown(lr_in_data* in, lr_out_data* out);

}  // namespace lumenrake

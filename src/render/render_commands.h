#pragma once

#include "lumenrake_host.h"

// The render commands. Each gives a host error code and may throw
// (FilterMain turns exceptions into codes).
namespace lumenrake {

// Render command (selector 11).
lr_err render_command(lr_in_data* in, lr_out_data* out, lr_param_list params,
                      lr_world* output);

// Smart pre-render (selector 23).
lr_err smart_pre_render(lr_in_data* in, lr_pre_render_extra* extra);

// Smart render (selector 24).
lr_err smart_render(lr_in_data* in, lr_out_data* out,
                    lr_smart_render_extra* extra);

}  // namespace lumenrake

#pragma once

#include "host/lumenrake_host.h"

// The commands that FilterMain routes to the effect's subsystems. Each gives
// a host error code; any may throw (FilterMain turns exceptions into codes).
namespace lumenrake {

// Parameter setup (selector 4).
lr_err params_setup(lr_in_data* in, lr_out_data* out, lr_param_list params);

// User-changed-parameter and update-parameters-UI (selectors 13 and 14).
lr_err params_changed(lr_in_data* in, lr_out_data* out, lr_param_list params);

// Render command (selector 11).
lr_err render_command(lr_in_data* in, lr_out_data* out, lr_param_list params,
                      lr_world* output);

// Smart pre-render (selector 23).
lr_err smart_pre_render(lr_in_data* in, lr_pre_render_extra* extra);

// Smart render (selector 24).
lr_err smart_render(lr_in_data* in, lr_out_data* out,
                    lr_smart_render_extra* extra);

// Event command (selector 15); always gives 0.
lr_err event_filter(lr_in_data* in, lr_out_data* out, lr_param_list params,
                    lr_world* output, lr_event_extra* event);

// The lifecycle commands served by the frame itself.
lr_err about(lr_in_data* in, lr_out_data* out);
lr_err global_setup(lr_in_data* in, lr_out_data* out);
lr_err global_setdown(lr_in_data* in, lr_out_data* out);

}  // namespace lumenrake

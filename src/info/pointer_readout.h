#pragma once

#include <cstdint>
#include <optional>

#include "lumenrake_host.h"

namespace lumenrake {

// The kind of window an event happened in, read through its context handle;
// none when the host gave no window record.
std::optional<std::uint32_t> window_kind(const lr_event_extra* event);

// Shows the layer coordinates under the pointer of a click event and the
// chosen channel's value there in the host's info panel. Gives the first
// non-zero host code of its steps, or 0. Clears the click data words and
// the event out flags on every way out.
lr_err pointer_readout(lr_in_data* in, lr_out_data* out, lr_param_list params,
                       lr_event_extra* event);

}  // namespace lumenrake

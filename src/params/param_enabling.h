#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Brings parameter `index` to the wanted state: clears its disabled flag
// when `enabled`, sets it otherwise, and tells the host through the param
// utils suite. A control already in that state costs no host call. Gives
// the acquire's code when the suite cannot be had (the record is then left
// as it was), else 0 whatever the update and the release gave.
lr_err set_param_enabled(const lr_in_data* in, lr_param_list params,
                         std::int32_t index, bool enabled);

}  // namespace lumenrake

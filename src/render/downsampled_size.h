#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// trunc(num / den x size) in single precision: the quotient first, then the
// product. False for a zero denominator or a result that does not fit a
// signed 32-bit integer, which the host cannot have meant.
bool downsampled_size(lr_ratio ratio, std::int32_t size, std::int32_t* out);

}  // namespace lumenrake

#pragma once

#include "lumenrake_host.h"

namespace lumenrake {

// The widest field a format may ask for: wider than any buffer of the
// interface, yet it keeps a formatted text small (a width of 999999999
// would make it a gigabyte).
inline constexpr long kMaxFieldWidth = LR_MESSAGE_SIZE;

// True when `format` holds exactly the conversions `expected` names, one
// letter each: 'd' an int, 'l' a long, 'f' a double, with no field width or
// precision above kMaxFieldWidth. "%%" is no conversion.
bool conversions_match(const char* format, const char* expected);

}  // namespace lumenrake

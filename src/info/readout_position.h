#pragma once

#include <cstdint>
#include <optional>

#include "lumenrake_host.h"

namespace lumenrake::readout {

// A whole-pixel position as 16.16 fixed point, or none when a coordinate of
// 32768 pixels or more in magnitude cannot be shifted into it.
std::optional<lr_fixed_point> to_fixed(std::int32_t x, std::int32_t y);

// Whole pixels of a 16.16 value, rounded toward minus infinity.
constexpr std::int32_t fixed_to_pixel(std::int32_t value) {
  return value >> 16;  // arithmetic shift
}

// The chunk coordinate of a layer coordinate: trunc(num / den × coordinate)
// in double precision, quotient first. None when the denominator is zero or
// the result does not fit a signed 32-bit integer.
std::optional<std::int32_t> chunk_coordinate(lr_ratio fraction,
                                             std::int32_t coordinate);

}  // namespace lumenrake::readout

/*
 * Turns whole-pixel positions into 16.16 fixed point and scales layer coordinates to chunk
 * coordinates, giving none when the result cannot be represented.
 */
#include "info/readout_position.h"

#include <cmath>
#include <cstdlib>

namespace lumenrake::readout {
namespace {

constexpr std::int64_t kFixedLimit = 32768;  // |v| << 16 must fit int32

bool fits_fixed(std::int32_t v) {
  // Widened first, because the magnitude of the lowest int32 does not fit in 32 bits.
  return std::llabs(std::int64_t{v}) < kFixedLimit;
}

}  // namespace

std::optional<lr_fixed_point> to_fixed(std::int32_t x, std::int32_t y) {
  if (!fits_fixed(x) || !fits_fixed(y)) return std::nullopt;
  // Multiplying instead of shifting keeps negative values well defined.
  return lr_fixed_point{x * 65536, y * 65536};
}

std::optional<std::int32_t> chunk_coordinate(lr_ratio fraction,
                                             std::int32_t coordinate) {
  if (fraction.den == 0) return std::nullopt;
  double scale = double(fraction.num) / double(fraction.den);
  // Drops the fraction toward zero: 1/2 of -5 is -2.5 and gives -2.
  double t = std::trunc(scale * double(coordinate));
  // Must precede the cast, which is undefined for an out-of-range double.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(t);
}

}  // namespace lumenrake::readout

#include "passes/shared_exponent.h"

#include <algorithm>
#include <cmath>

namespace lumenrake::cli {

namespace {

constexpr int kBias = 128;
constexpr int kMantissaBits = 8;
constexpr double kMantissaMax = 255.0;

// The largest colour component the form holds: 255 * 2^127.
const double kLargest = std::ldexp(kMantissaMax, 255 - kBias);

double usable(float value) {
  if (std::isnan(value) || value < 0.0f) return 0.0;
  return std::min(static_cast<double>(value), kLargest);
}

std::uint8_t mantissa(double value, int power) {
  const double scaled = std::round(std::ldexp(value, -power));
  return static_cast<std::uint8_t>(std::min(scaled, kMantissaMax));
}

}  // namespace

SharedExponent encode_shared_exponent(float red, float green, float blue) {
  const double r = usable(red), g = usable(green), b = usable(blue);
  const double largest = std::max({r, g, b});
  if (!(largest > 0.0)) return {};
  int binary_exponent = 0;
  const double fraction = std::frexp(largest, &binary_exponent);
  // largest = fraction * 2^binary_exponent with fraction in [0.5, 1): the
  // mantissa largest / 2^(binary_exponent - 8) lies in [128, 256).
  int power = binary_exponent - kMantissaBits;
  if (std::round(fraction * 256.0) > kMantissaMax) ++power;
  power = std::clamp(power, -kBias, 255 - kBias);
  return {mantissa(r, power), mantissa(g, power), mantissa(b, power),
          static_cast<std::uint8_t>(power + kBias)};
}

std::array<double, 3> decode_shared_exponent(SharedExponent colour) {
  const int power = static_cast<int>(colour.exponent) - kBias;
  return {std::ldexp(double(colour.red), power),
          std::ldexp(double(colour.green), power),
          std::ldexp(double(colour.blue), power)};
}

}  // namespace lumenrake::cli

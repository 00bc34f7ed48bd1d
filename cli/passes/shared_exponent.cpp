#include "passes/shared_exponent.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumenrake::cli {

namespace {

constexpr int kBias = 128;
constexpr std::uint32_t kInfinity = 0x7F800000u;
constexpr std::uint32_t kMantissaMask = 0x007FFFFFu;

// The component's bits as the encoder takes them: not-a-number and every
// negative (also -0) become +0; +infinity stays, and with it every finite
// value, whose bit patterns order as their values do.
std::uint32_t usable_bits(float value) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(value);
  const bool keep = bits > 0 && bits <= static_cast<std::int32_t>(kInfinity);
  return keep ? static_cast<std::uint32_t>(bits) : 0u;
}

// round(value * 2^-power) with halves away from zero, at most 255, for the
// usable bits of a value; infinity gives 255. The value is m * 2^(e - 150)
// (m with its leading bit, e at least 1), so the product is m shifted right
// by 150 + power - e, which is at least 1 for every value that is not above
// the largest component of its colour.
std::uint8_t mantissa(std::uint32_t bits, int power) {
  const int field = static_cast<int>(bits >> 23);
  const std::uint32_t m =
      (bits & kMantissaMask) | (field != 0 ? 0x00800000u : 0u);
  const int shift = std::clamp(150 + power - std::max(field, 1), 1, 31);
  const std::uint32_t rounded = static_cast<std::uint32_t>(
      (std::uint64_t{m} + (std::uint64_t{1} << (shift - 1))) >> shift);
  const std::uint32_t saturated = std::min(rounded, 255u);
  return static_cast<std::uint8_t>(bits == kInfinity ? 255u : saturated);
}

}  // namespace

// Without branches on the values: the largest component's exponent field
// gives the power. Its mantissa is 1.f * 2^7 at power field - 134, and
// rounds to 256 (so the power goes up by one) exactly when f is at least
// 0x7F8000, which is when adding 0x8000 carries into the exponent field.
// Infinity takes the largest power, as the largest value the form holds.
SharedExponent encode_shared_exponent(float red, float green, float blue) {
  const std::uint32_t r = usable_bits(red), g = usable_bits(green),
                      b = usable_bits(blue);
  const std::uint32_t largest = std::max({r, g, b});
  const int power =
      largest == kInfinity
          ? 255 - kBias
          : std::clamp(static_cast<int>((largest + 0x8000u) >> 23) - 134,
                       -kBias, 255 - kBias);
  return {mantissa(r, power), mantissa(g, power), mantissa(b, power),
          static_cast<std::uint8_t>(power + kBias)};
}

void encode_shared_exponents(const float* red, const float* green,
                             const float* blue, std::uint8_t* out,
                             std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const SharedExponent e = encode_shared_exponent(red[i], green[i], blue[i]);
    out[4 * i] = e.red;
    out[4 * i + 1] = e.green;
    out[4 * i + 2] = e.blue;
    out[4 * i + 3] = e.exponent;
  }
}

std::array<double, 3> decode_shared_exponent(SharedExponent colour) {
  const int power = static_cast<int>(colour.exponent) - kBias;
  return {std::ldexp(double(colour.red), power),
          std::ldexp(double(colour.green), power),
          std::ldexp(double(colour.blue), power)};
}

}  // namespace lumenrake::cli

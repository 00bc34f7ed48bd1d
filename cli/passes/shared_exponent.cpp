#include "passes/shared_exponent.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace lumenrake::cli {

namespace {

constexpr int kBias = 128;
constexpr std::uint32_t kInfinity = 0x7F800000u;
constexpr std::uint32_t kMantissaMask = 0x007FFFFFu;

// The component's bits as the encoder takes them: not-a-number and every
// negative (also -0) become +0; +infinity stays, and with it every finite
// value, whose bit patterns order as their values do.
inline std::uint32_t usable_bits(float value) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(value);
  const bool keep = bits > 0 && bits <= static_cast<std::int32_t>(kInfinity);
  return keep ? static_cast<std::uint32_t>(bits) : 0u;
}

// round(value * 2^-power) with halves away from zero, at most 255, for the
// usable bits of a value; infinity gives 255. The value is m * 2^(e - 150)
// (m with its leading bit, e at least 1), so the product is m shifted right
// by 150 + power - e, which is at least 1 for every value that is not above
// the largest component of its colour. In 32 bits: m has 24, and the half
// added is at most 2^30.
inline std::uint32_t mantissa(std::uint32_t bits, std::int32_t power) {
  const std::int32_t field = static_cast<std::int32_t>(bits >> 23);
  const std::uint32_t m =
      (bits & kMantissaMask) | (field != 0 ? 0x00800000u : 0u);
  const std::int32_t shift = std::clamp<std::int32_t>(
      150 + power - std::max<std::int32_t>(field, 1), 1, 31);
  const std::uint32_t rounded = (m + (1u << (shift - 1))) >> shift;
  const std::uint32_t saturated = std::min(rounded, 255u);
  return bits == kInfinity ? 255u : saturated;
}

// The colour's four bytes, red in the lowest and the exponent in the
// highest, without branches on the values: the largest component's
// exponent field gives the power. Its mantissa is 1.f * 2^7 at power field
// - 134, and rounds to 256 (so the power goes up by one) exactly when f is
// at least 0x7F8000, which is when adding 0x8000 carries into the exponent
// field. Infinity takes the largest power, as the largest value the form
// holds. Plain 32-bit operations, which a loop of them vectorises.
inline std::uint32_t encoded_word(float red, float green, float blue) {
  const std::uint32_t r = usable_bits(red), g = usable_bits(green),
                      b = usable_bits(blue);
  const std::uint32_t largest = std::max(r, std::max(g, b));
  const std::int32_t power =
      largest == kInfinity
          ? 255 - kBias
          : std::clamp<std::int32_t>(
                static_cast<std::int32_t>((largest + 0x8000u) >> 23) - 134,
                -kBias, 255 - kBias);
  return mantissa(r, power) | mantissa(g, power) << 8 |
         mantissa(b, power) << 16 |
         static_cast<std::uint32_t>(power + kBias) << 24;
}

// On x86-64 the loop is built twice, for AVX2 (whose shifts by a count per
// lane it needs to vectorise) and for the baseline, and the loader picks the
// one the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__ELF__)
#define LUMENRAKE_ENCODE_CLONES \
  __attribute__((target_clones("avx2", "default")))
#else
#define LUMENRAKE_ENCODE_CLONES
#endif

}  // namespace

SharedExponent encode_shared_exponent(float red, float green, float blue) {
  const std::uint32_t word = encoded_word(red, green, blue);
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16),
          static_cast<std::uint8_t>(word >> 24)};
}

LUMENRAKE_ENCODE_CLONES void encode_shared_exponents(const float* red,
                                                     const float* green,
                                                     const float* blue,
                                                     std::uint8_t* out,
                                                     std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t word = encoded_word(red[i], green[i], blue[i]);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + 4 * i, &word, sizeof word);
    } else {
      for (int k = 0; k < 4; ++k)
        out[4 * i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  }
}

std::array<double, 3> decode_shared_exponent(SharedExponent colour) {
  const int power = static_cast<int>(colour.exponent) - kBias;
  return {std::ldexp(double(colour.red), power),
          std::ldexp(double(colour.green), power),
          std::ldexp(double(colour.blue), power)};
}

}  // namespace lumenrake::cli

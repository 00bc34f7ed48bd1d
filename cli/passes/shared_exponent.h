#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumenrake::cli {

// A colour of three 8-bit mantissas and one exponent byte e; each component
// is mantissa * 2^(e - 128).
struct SharedExponent {
  std::uint8_t red = 0, green = 0, blue = 0, exponent = 0;
  bool operator==(const SharedExponent&) const = default;
};

// Encodes with the smallest exponent at which the largest component's
// mantissa still fits a byte, so every colour the form can hold comes back
// exactly. Negative and not-a-number components become 0; colours beyond the
// largest exponent saturate.
SharedExponent encode_shared_exponent(float red, float green, float blue);

// The same for `count` pixels of three planes into 4-byte elements
// (convert_planes runs it in bands on several threads).
void encode_shared_exponents(const float* red, const float* green,
                             const float* blue, std::uint8_t* out,
                             std::size_t count);

std::array<double, 3> decode_shared_exponent(SharedExponent colour);

}  // namespace lumenrake::cli

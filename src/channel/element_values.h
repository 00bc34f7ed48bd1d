#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lumenrake_host.h"

// Reading the components of a channel element, and what their values mean.
namespace lumenrake {

// Component `index` of an element. Elements need not be aligned: row bytes
// are the host's.
template <typename C>
inline C load(const std::byte* element, int index) {
  C value;
  std::memcpy(&value, element + index * int(sizeof(C)), sizeof(C));
  return value;
}

// A depth of this magnitude or more counts as infinitely far (or near).
inline constexpr float kInfiniteDepth = 1e7f;

// 2^n for n = e - 128, e = 0 .. 255: the scale of a shared exponent byte.
// Exact in double by repeated halving or doubling, then single precision
// (exact as well: 2^-128 is a subnormal).
constexpr std::array<float, 256> make_exponent_table() {
  std::array<float, 256> table{};
  for (int e = 0; e < 256; ++e) {
    double s = 1.0;
    for (int n = e - 128; n < 0; ++n) s /= 2.0;
    for (int n = e - 128; n > 0; --n) s *= 2.0;
    table[std::size_t(e)] = static_cast<float>(s);
  }
  return table;
}

inline constexpr std::array<float, 256> kExponentTable = make_exponent_table();

// The data type whose components are of type C.
template <typename C>
constexpr std::uint32_t data_type_of() {
  if constexpr (std::is_same_v<C, float>) {
    return LR_DATA_FLOAT32;
  } else if constexpr (std::is_same_v<C, std::uint16_t>) {
    return LR_DATA_UINT16;
  } else if constexpr (std::is_same_v<C, std::uint8_t>) {
    return LR_DATA_UINT8;
  } else {
    return 0;
  }
}

}  // namespace lumenrake

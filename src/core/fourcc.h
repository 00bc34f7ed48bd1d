#pragma once

#include <cstdint>

namespace lumenrake {

// "DPTH" -> 0x44505448: the first character lands in the most significant
// byte, as the host writes its four-character codes.
consteval std::uint32_t fourcc(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) |
         (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) |
         std::uint32_t(std::uint8_t(code[3]));
}

}  // namespace lumenrake

#pragma once

#include <cstdint>
#include <type_traits>

#include "host/lumenrake_host.h"

namespace lumenrake {

// The constants of one output pixel depth. Integer depths store a computed
// value truncated toward zero and saturated to 0 .. full value (a value
// that is not a number stores 0); float stores the value as it is.
struct Pixel8 {
  using Pixel = lr_pixel8;
  using Component = std::uint8_t;
  static constexpr Component kFull = 255;
  static constexpr float kScale = 255.0f;        // depth, colour mapping
  static constexpr double kScaleDouble = 255.0;  // texture, coverage
  static constexpr float kMiddle = 128.0f;
  static constexpr double kNormalFactor = 127.5;
};

struct Pixel16 {
  using Pixel = lr_pixel16;
  using Component = std::uint16_t;
  static constexpr Component kFull = 32768;
  static constexpr float kScale = 32768.0f;
  static constexpr double kScaleDouble = 32768.0;
  static constexpr float kMiddle = 16384.0f;
  static constexpr double kNormalFactor = 16384.0;
};

struct Pixel32 {
  using Pixel = lr_pixel32;
  using Component = float;
  static constexpr Component kFull = 1.0f;
  static constexpr float kMiddle = 0.5f;
  static constexpr double kNormalFactor = 0.5;
};

template <typename T>
inline constexpr bool kIsFloat =
    std::is_floating_point_v<typename T::Component>;

// A computed value as a component of depth T. Written as two selects and a
// conversion so that a row of them vectorises: `v > 0 ? v : 0` also maps a
// value that is not a number to 0.
template <typename T, typename Real>
inline typename T::Component store(Real v) {
  if constexpr (kIsFloat<T>) {
    return static_cast<typename T::Component>(v);
  } else {
    constexpr Real kFull = static_cast<Real>(T::kFull);
    v = v > Real(0) ? v : Real(0);
    v = v < kFull ? v : kFull;
    return static_cast<typename T::Component>(static_cast<std::int32_t>(v));
  }
}

}  // namespace lumenrake

#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "lumenrake_host.h"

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

// A double as single precision; beyond the float range it becomes an
// infinity, as IEEE rounding gives, without a conversion out of range.
inline float to_single(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (v > kMax) return kInf;
  if (v < -kMax) return -kInf;
  return static_cast<float>(v);
}

// The saturation bounds 0 and full value, read once per call through a
// volatile. Known constants would let the compiler fold the two selects of
// the saturation into the integer conversion, and a row of them would then
// vectorise into a long chain of masks; as values it keeps them as one
// minimum and one maximum.
template <typename Real>
struct SaturationBounds {
  Real zero, full;
};

template <typename Real>
inline SaturationBounds<Real> saturation_bounds(Real full) {
  static volatile Real zero_cell = Real(0);
  volatile Real full_cell = full;
  return {zero_cell, full_cell};
}

// Stores computed values as components of depth T: integer depths truncate
// toward zero and saturate to 0 .. full value, a value that is not a number
// storing 0 (`v > 0 ? v : 0` maps it to 0); float stores the value as it
// is.
template <typename T>
struct Store {
  using C = typename T::Component;
  SaturationBounds<float> float_bounds{};
  SaturationBounds<double> double_bounds{};

  static Store make() {
    if constexpr (kIsFloat<T>) {
      return {};
    } else {
      return {saturation_bounds(float(T::kFull)),
              saturation_bounds(double(T::kFull))};
    }
  }

  template <typename Real>
  static C saturate(Real v, const SaturationBounds<Real>& b) {
    v = v > b.zero ? v : b.zero;
    v = v < b.full ? v : b.full;
    return static_cast<C>(static_cast<std::int32_t>(v));
  }
  C operator()(float v) const {
    if constexpr (kIsFloat<T>) {
      return v;
    } else {
      return saturate(v, float_bounds);
    }
  }
  C operator()(double v) const {
    // Float depth: the caller keeps v within the float range (or passes an
    // infinity or a value that is not a number), see to_single.
    if constexpr (kIsFloat<T>) {
      return static_cast<C>(v);
    } else {
      return saturate(v, double_bounds);
    }
  }
};

}  // namespace lumenrake

#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "channel/channel_table.h"
#include "channel/element_values.h"
#include "render/pixel_traits.h"

// The conversions from one channel element to one output pixel, one small
// function object per channel type. Each holds what is constant for a call
// (settled before the pixel pass) and turns an element into an opaque pixel.
namespace lumenrake {

template <typename T>
inline typename T::Pixel opaque(typename T::Component r,
                                typename T::Component g,
                                typename T::Component b) {
  return {T::kFull, r, g, b};
}

// Raises v to `least` when least > v, then lowers it to `most` when
// most < v; a value that is not a number passes unchanged.
inline float clamp_to(float v, float least, float most) {
  v = least > v ? least : v;
  return most < v ? most : v;
}

// Depth ('DPTH', 'DPAA'): a float mapped so that `depth_black` gives 0 and
// `depth_white`
// the full value. `Nonempty` is the per-call answer of the empty-range test.
template <typename T, bool Nonempty>
struct DepthConvert {
  static constexpr int kComponents = 1;
  using Element = float;
  Store<T> store;
  float clamp_min, clamp_max;  // infinities when the clamp is off
  float depth_black, depth_white;
  float infinite;  // 1e7, negated when depth_black > depth_white

  typename T::Pixel operator()(const std::byte* e) const {
    const float v = clamp_to(load<float>(e, 0), clamp_min, clamp_max);
    float mapped;
    if constexpr (!Nonempty) {
      mapped = T::kMiddle;
    } else if constexpr (kIsFloat<T>) {
      mapped = (v - depth_black) / (depth_white - depth_black);
    } else {
      mapped = (v - depth_black) * T::kScale / (depth_white - depth_black);
    }
    const float inf = v > 0.0f ? infinite : -infinite;
    const auto c = store(std::fabs(v) >= kInfiniteDepth ? inf : mapped);
    return opaque<T>(c, c, c);
  }
};

// Unclamped colour ('UNCP'): one component from its mantissa byte and the
// scale of the shared exponent, always clamped to the range bounds, mapped
// through black and white (not swapped by invert).
template <typename T, bool Nonempty>
struct UnclampedComponent {
  Store<T> store;
  float clamp_min, clamp_max;
  float black, white;

  typename T::Component operator()(float m, float s) const {
    const float v = clamp_to(m * s, clamp_min, clamp_max);
    if constexpr (!Nonempty) {
      return store(T::kMiddle);
    } else if constexpr (kIsFloat<T>) {
      return store((v - black) / (white - black));
    } else {
      return store((v - black) * T::kScale / (white - black));
    }
  }
};

// The component of every (exponent, mantissa) pair for one call. A frame
// has millions of components but only 64K pairs, so they are computed once
// and then looked up: a table lookup instead of a single-precision
// division per component.
template <typename T>
class UnclampedTable {
 public:
  using C = typename T::Component;

  template <bool Nonempty>
  explicit UnclampedTable(const UnclampedComponent<T, Nonempty>& component)
      : values_(256 * 256) {
    for (std::size_t e = 0; e < 256; ++e) {
      for (std::size_t m = 0; m < 256; ++m) {
        values_[e * 256 + m] = component(float(m), kExponentTable[e]);
      }
    }
  }

  // Component of mantissa m and exponent e at e x 256 + m.
  const C* data() const { return values_.data(); }

 private:
  std::vector<C> values_;
};

// An unclamped-colour pixel from shared-exponent bytes, `component(m, e)`
// giving the component of mantissa m and exponent e.
template <typename T, typename Component>
inline typename T::Pixel unclamped_pixel(const std::byte* e,
                                         const Component& component) {
  const auto mr = load<std::uint8_t>(e, 0);
  const auto mg = load<std::uint8_t>(e, 1);
  const auto mb = load<std::uint8_t>(e, 2);
  const auto ex = load<std::uint8_t>(e, 3);
  const auto r = component(mr, ex);
  const auto g = component(mg, ex);
  const auto b = component(mb, ex);
  // The blue mantissa plays no part in the test for black. Selected after
  // the fact rather than branched on, so a row vectorises.
  const bool dark = (mr | mg | ex) == 0;
  using C = typename T::Component;
  return opaque<T>(dark ? C(0) : r, dark ? C(0) : g, dark ? C(0) : b);
}

// Unclamped colour ('UNCP') computed for each component: at 8 and 16 bits the
// compiler vectorises this as fast as the table lookups go.
template <typename T, bool Nonempty>
struct UnclampedConvert {
  static constexpr int kComponents = 4;
  using Element = std::uint8_t;
  UnclampedComponent<T, Nonempty> component;

  typename T::Pixel operator()(const std::byte* e) const {
    return unclamped_pixel<T>(e, [this](std::uint8_t m, std::uint8_t ex) {
      return component(float(m), kExponentTable[ex]);
    });
  }
};

// Unclamped colour ('UNCP') through the call's table.
template <typename T>
struct UnclampedLookup {
  static constexpr int kComponents = 4;
  using Element = std::uint8_t;
  const typename T::Component* table;  // UnclampedTable::data()

  typename T::Pixel operator()(const std::byte* e) const {
    return unclamped_pixel<T>(e, [this](std::uint8_t m, std::uint8_t ex) {
      return table[std::size_t(ex) * 256 + m];
    });
  }
};

// Coverage ('COVR'): |c| scaled, the absolute value through the host.
template <typename T>
struct CoverageConvert {
  static constexpr int kComponents = 1;
  using Element = float;
  Store<T> store;
  double (*absolute)(double);

  typename T::Component scaled(double a) const {
    if constexpr (kIsFloat<T>) {
      return to_single(a);  // the host's value may lie beyond the float range
    } else {
      return store(a * T::kScaleDouble);
    }
  }
  typename T::Pixel operator()(const std::byte* e) const {
    const auto c = scaled(absolute(double(load<float>(e, 0))));
    return opaque<T>(c, c, c);
  }
};

// Texture coordinates ('TEXR'): |u| and |v| scaled into red and green.
template <typename T>
struct TextureConvert {
  static constexpr int kComponents = 2;
  using Element = float;
  Store<T> store;
  double (*absolute)(double);

  typename T::Pixel operator()(const std::byte* e) const {
    const CoverageConvert<T> scale{store, absolute};
    const auto u = scale.scaled(absolute(double(load<float>(e, 0))));
    const auto v = scale.scaled(absolute(double(load<float>(e, 1))));
    return opaque<T>(u, v, 0);
  }
};

// Surface normals ('NRML'): (n + 1) x normal factor, in double.
template <typename T>
struct NormalConvert {
  static constexpr int kComponents = 3;
  static constexpr bool kPerComponent = true;
  using Element = float;
  Store<T> store;

  typename T::Component component(float n) const {
    return store((double(n) + 1.0) * T::kNormalFactor);
  }
  typename T::Pixel operator()(const std::byte* e) const {
    return opaque<T>(component(load<float>(e, 0)), component(load<float>(e, 1)),
                     component(load<float>(e, 2)));
  }
};

// Background colour ('BKCR'): bytes carried to the depth.
template <typename T>
struct BackgroundConvert {
  static constexpr int kComponents = 3;
  static constexpr bool kPerComponent = true;
  using Element = std::uint8_t;
  Store<T> store;

  typename T::Component component(std::uint8_t b) const {
    if constexpr (kIsFloat<T>) {
      return float(b) / 255.0f;
    } else if constexpr (T::kFull == 255) {
      return b;
    } else {
      // Single precision, the division first.
      return store(float(b) / 255.0f * T::kScale);
    }
  }
  typename T::Pixel operator()(const std::byte* e) const {
    return opaque<T>(component(load<std::uint8_t>(e, 0)),
                     component(load<std::uint8_t>(e, 1)),
                     component(load<std::uint8_t>(e, 2)));
  }
};

// Material ID ('MATR'): the byte as it is, not scaled at any depth.
template <typename T>
struct MaterialConvert {
  static constexpr int kComponents = 1;
  using Element = std::uint8_t;

  typename T::Pixel operator()(const std::byte* e) const {
    const auto m = static_cast<typename T::Component>(load<std::uint8_t>(e, 0));
    return opaque<T>(m, m, m);
  }
};

// Object ID ('OBID'): 8-bit keeps the low 8 bits, 16-bit the ID modulo
// 32769 (so it never exceeds the full value), float the ID itself.
template <typename T>
struct ObjectIdConvert {
  static constexpr int kComponents = 1;
  using Element = std::uint16_t;

  typename T::Pixel operator()(const std::byte* e) const {
    const std::uint16_t id = load<std::uint16_t>(e, 0);
    typename T::Component c;
    if constexpr (kIsFloat<T>) {
      c = float(id);
    } else if constexpr (T::kFull == 255) {
      c = static_cast<std::uint8_t>(id & 0xFF);
    } else {
      // id % 32769 for an id of at most 65535, as a select that vectorises.
      c = static_cast<std::uint16_t>(id >= 32769 ? id - 32769 : id);
    }
    return opaque<T>(c, c, c);
  }
};

// Each conversion reads the components its channel's row describes, of the
// row's data type.
template <typename Convert>
constexpr bool reads_row_of(std::uint32_t channel_type) {
  const int i = channel_index_for_type(channel_type);
  if (i < 0) return false;
  const ChannelDescriptor& row = kChannels[std::size_t(i)];
  return row.components == Convert::kComponents &&
         row.data_type == data_type_of<typename Convert::Element>() &&
         row.component_size == std::int32_t(sizeof(typename Convert::Element));
}

static_assert(reads_row_of<DepthConvert<Pixel8, true>>(LR_CHANNEL_DEPTH));
static_assert(reads_row_of<DepthConvert<Pixel8, true>>(LR_CHANNEL_DEPTH_AA));
static_assert(
    reads_row_of<UnclampedConvert<Pixel8, true>>(LR_CHANNEL_UNCLAMPED));
static_assert(reads_row_of<UnclampedLookup<Pixel32>>(LR_CHANNEL_UNCLAMPED));
static_assert(reads_row_of<CoverageConvert<Pixel8>>(LR_CHANNEL_COVERAGE));
static_assert(reads_row_of<TextureConvert<Pixel8>>(LR_CHANNEL_TEXTURE_UV));
static_assert(reads_row_of<NormalConvert<Pixel8>>(LR_CHANNEL_NORMALS));
static_assert(reads_row_of<BackgroundConvert<Pixel8>>(LR_CHANNEL_BACKGROUND));
static_assert(reads_row_of<MaterialConvert<Pixel8>>(LR_CHANNEL_MATERIAL_ID));
static_assert(reads_row_of<ObjectIdConvert<Pixel8>>(LR_CHANNEL_OBJECT_ID));

}  // namespace lumenrake

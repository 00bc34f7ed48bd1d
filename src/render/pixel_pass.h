#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/chunk_sampler.h"
#include "lumenrake_host.h"
#include "render/channel_convert.h"
#include "render/pixel_traits.h"

// On x86-64 the pass is built twice, for AVX2 and for the baseline, and the
// loader picks the one the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__ELF__)
#define LUMENRAKE_PIXEL_PASS_CLONES \
  __attribute__((target_clones("avx2", "default")))
#else
#define LUMENRAKE_PIXEL_PASS_CLONES
#endif

namespace lumenrake {

// One component stored at byte `offset` of a row.
template <typename C>
inline void put(std::byte* row, std::int64_t offset, C value) {
  std::memcpy(row + offset, &value, sizeof value);
}

// Alpha of pixels [begin, end) of a row set to the full value; red, green
// and blue keep what the fill left (black).
template <typename T>
inline void write_alpha(std::byte* row, std::int64_t begin, std::int64_t end) {
  for (std::int64_t x = begin; x < end; ++x) {
    put<typename T::Component>(row, x * std::int64_t(sizeof(typename T::Pixel)),
                               T::kFull);
  }
}

// One converted pixel stored at pixel index i of a row. On a little-endian
// machine the components are packed into 32-bit words first (alpha in the
// lowest byte), which the compiler vectorises into whole-vector stores;
// elsewhere they are stored one by one.
template <typename T>
inline void put_pixel(std::byte* row, std::int64_t i,
                      const typename T::Pixel& px) {
  using C = typename T::Component;
  constexpr std::int64_t kC = sizeof(C);
  if constexpr (std::endian::native == std::endian::little && kC == 1) {
    const std::uint32_t word =
        std::uint32_t(px.alpha) | std::uint32_t(px.red) << 8 |
        std::uint32_t(px.green) << 16 | std::uint32_t(px.blue) << 24;
    put<std::uint32_t>(row, 4 * i, word);
  } else if constexpr (std::endian::native == std::endian::little && kC == 2) {
    put<std::uint32_t>(row, 8 * i,
                       std::uint32_t(px.alpha) | std::uint32_t(px.red) << 16);
    put<std::uint32_t>(row, 8 * i + 4,
                       std::uint32_t(px.green) | std::uint32_t(px.blue) << 16);
  } else {
    put<C>(row, (4 * i + 0) * kC, px.alpha);
    put<C>(row, (4 * i + 1) * kC, px.red);
    put<C>(row, (4 * i + 2) * kC, px.green);
    put<C>(row, (4 * i + 3) * kC, px.blue);
  }
}

// `count` pixels converted from elements `stride` bytes apart. Stores go
// through memcpy: the output's row bytes are the host's and need not keep
// the components aligned.
template <typename T, typename Convert, std::int64_t Stride>
inline void convert_run(std::byte* dst, const std::byte* src,
                        std::int64_t count, std::int64_t stride,
                        const Convert& convert) {
  const std::int64_t step = Stride > 0 ? Stride : stride;
  for (std::int64_t i = 0; i < count; ++i) {
    put_pixel<T>(dst, i, convert(src + i * step));
  }
}

// Pixels from `count` runs of three components (red, green, blue) that lie
// one after another in `comp`.
template <typename T>
inline void expand_rgb(std::byte* dst, const typename T::Component* comp,
                       std::int64_t count) {
  using C = typename T::Component;
  constexpr std::int64_t kC = sizeof(C);
  for (std::int64_t i = 0; i < count; ++i) {
    put<C>(dst, (4 * i + 0) * kC, T::kFull);
    put<C>(dst, (4 * i + 1) * kC, comp[3 * i]);
    put<C>(dst, (4 * i + 2) * kC, comp[3 * i + 1]);
    put<C>(dst, (4 * i + 3) * kC, comp[3 * i + 2]);
  }
}

// Packed elements of three components that each convert on their own
// (normals, background colour): a row's components form one flat array, so
// they are converted in one flat loop into a small buffer, then expanded
// into pixels. Both loops vectorise; a loop over three-component elements
// does not.
template <typename T, typename Convert>
LUMENRAKE_PIXEL_PASS_CLONES void convert_components(std::byte* dst,
                                                    const std::byte* src,
                                                    std::int64_t count,
                                                    const Convert& convert) {
  using C = typename T::Component;
  using E = typename Convert::Element;
  constexpr std::int64_t kBlock = 256;
  C comp[3 * kBlock];
  for (std::int64_t start = 0; start < count; start += kBlock) {
    const std::int64_t n = count - start < kBlock ? count - start : kBlock;
    const std::byte* elements = src + start * 3 * std::int64_t(sizeof(E));
    for (std::int64_t k = 0; k < 3 * n; ++k) {
      comp[k] = convert.component(load<E>(elements, int(k)));
    }
    expand_rgb<T>(dst + start * std::int64_t(sizeof(typename T::Pixel)), comp,
                  n);
  }
}

// Worth it except from float elements into float pixels, which the
// compiler vectorises as they are.
template <typename T, typename Convert>
concept PerComponent = Convert::kPerComponent &&
    (sizeof(typename T::Component) < sizeof(float) ||
     sizeof(typename Convert::Element) < sizeof(float));

template <typename T, typename Convert>
inline void convert_span(std::byte* dst, const std::byte* src,
                         std::int64_t count, std::int64_t stride,
                         const Convert& convert) {
  // Elements packed as tightly as the conversion reads them (the usual
  // chunk) get loops with a fixed stride, which the compiler vectorises.
  constexpr std::int64_t kPacked =
      Convert::kComponents * std::int64_t(sizeof(typename Convert::Element));
  if (stride != kPacked) {
    convert_run<T, Convert, 0>(dst, src, count, stride, convert);
  } else if constexpr (PerComponent<T, Convert>) {
    convert_components<T>(dst, src, count, convert);
  } else {
    convert_run<T, Convert, kPacked>(dst, src, count, stride, convert);
  }
}

// Every pixel of the output made opaque; those with a sample converted
// from it. Rows are walked top to bottom, and the columns with a sample are
// settled once per row.
template <typename T, typename Convert>
LUMENRAKE_PIXEL_PASS_CLONES void pixel_pass(const ChunkSampler& sampler,
                                            const lr_world& world,
                                            const Convert& convert) {
  if (world.data == nullptr || world.width <= 0 || world.height <= 0) return;
  auto* base = static_cast<std::byte*>(world.data);
  const std::int64_t width = world.width;
  const std::int64_t row_bytes = world.row_bytes;
  const std::int64_t pixel_bytes = sizeof(typename T::Pixel);
  for (std::int64_t y = 0; y < world.height; ++y) {
    std::byte* row = base + y * row_bytes;
    const ChunkSampler::Span span = sampler.row(y, width);
    write_alpha<T>(row, 0, span.begin);
    if (span.end > span.begin) {
      convert_span<T>(row + span.begin * pixel_bytes, span.first,
                      span.end - span.begin, sampler.stride(), convert);
    }
    write_alpha<T>(row, span.end > span.begin ? span.end : 0, width);
  }
}

}  // namespace lumenrake

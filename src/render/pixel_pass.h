#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/lumenrake_host.h"
#include "render/channel_access.h"
#include "render/pixel_traits.h"

namespace lumenrake {

// Alpha of pixels [begin, end) of a row set to the full value; red, green
// and blue keep what the fill left (black).
template <typename T>
inline void write_alpha(std::byte* row, std::int64_t begin, std::int64_t end) {
  const typename T::Component full = T::kFull;
  for (std::int64_t x = begin; x < end; ++x) {
    std::memcpy(row + x * std::int64_t(sizeof(typename T::Pixel)), &full,
                sizeof full);
  }
}

// `count` pixels converted from elements `stride` bytes apart. Pixels are
// stored bytewise: the output's row bytes are the host's and need not keep
// the pixels aligned.
template <typename T, typename Convert, std::int64_t Stride>
inline void convert_run(std::byte* dst, const std::byte* src,
                        std::int64_t count, std::int64_t stride,
                        const Convert& convert) {
  const std::int64_t step = Stride > 0 ? Stride : stride;
  for (std::int64_t i = 0; i < count; ++i) {
    const typename T::Pixel px = convert(src + i * step);
    std::memcpy(dst + i * std::int64_t(sizeof px), &px, sizeof px);
  }
}

template <typename T, typename Convert>
inline void convert_span(std::byte* dst, const std::byte* src,
                         std::int64_t count, std::int64_t stride,
                         const Convert& convert) {
  // Elements packed as tightly as the conversion reads them (the usual
  // chunk) get a loop with a fixed stride, which the compiler vectorises.
  constexpr std::int64_t kPacked =
      Convert::kComponents * std::int64_t(sizeof(typename Convert::Element));
  if (stride == kPacked) {
    convert_run<T, Convert, kPacked>(dst, src, count, stride, convert);
  } else {
    convert_run<T, Convert, 0>(dst, src, count, stride, convert);
  }
}

// Every pixel of the output made opaque; those with a sample converted
// from it. Rows are walked top to bottom, and the columns with a sample are
// settled once per row.
template <typename T, typename Convert>
void pixel_pass(const ChunkSampler& sampler, const lr_world& world,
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

/*
 * Finds the address of one chunk pixel's element. The shape that element_shape picks for a channel
 * type is what sample_at holds the chunk against before it computes an offset; power_of_two works
 * independently of both.
 */
#include "info/readout_sample.h"

#include "frame/fourcc.h"

namespace lumenrake::readout {

ElementShape element_shape(std::uint32_t channel_type) {
  switch (channel_type) {
    case fourcc("OBID"):
      return {fourcc("UST2"), 2, 1};
    case fourcc("TEXR"):
      return {fourcc("FLT4"), 4, 2};
    case fourcc("NRML"):
      return {fourcc("FLT4"), 4, 3};
    case fourcc("COVR"):
      return {fourcc("FLT4"), 4, 1};
    case fourcc("BKCR"):
      return {fourcc("UBT1"), 1, 3};
    case fourcc("UNCP"):
      return {fourcc("UBT1"), 1, 4};
    case fourcc("MATR"):
      return {fourcc("UBT1"), 1, 1};
    default:  // 'DPTH' and 'DPAA'
      return {fourcc("FLT4"), 4, 1};
  }
}

const std::byte* sample_at(const lr_channel_chunk& chunk,
                           const ElementShape& shape, std::int32_t cx,
                           std::int32_t cy) {
  // A match also means component_size fits the chunk's data in the offset below.
  if (chunk.data_type != shape.data_type) return nullptr;
  if (cy < 0 || cx < 0 || cy >= chunk.height || cx >= chunk.width) {
    return nullptr;
  }
  if (chunk.data == nullptr) return nullptr;
  // Reading past an element shorter than the components would leave it.
  if (chunk.dimension < shape.components) return nullptr;
  // Steps by the chunk's own dimension, not the components read: with row_bytes 64, dimension 2
  // and size 4, pixel (3, 1) is at 64 + 24 = 88.
  std::int64_t offset =
      std::int64_t{cy} * chunk.row_bytes +
      std::int64_t{cx} * chunk.dimension * std::int64_t(shape.component_size);
  return static_cast<const std::byte*>(chunk.data) + offset;
}

double power_of_two(std::int32_t n) {
  double r = 1.0;
  // At most one loop runs: -2 halves twice to 0.25, and 0 leaves 1.0.
  for (std::int32_t i = 0; i < n; ++i) r *= 2.0;
  for (std::int32_t i = 0; i > n; --i) r *= 0.5;
  return r;
}

}  // namespace lumenrake::readout

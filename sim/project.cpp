/*
 * Works out what the project's plain data leaves implicit: the length of a chunk's rows, and which
 * chunk or placement serves a given time. It also builds chunks from typed vectors, all three
 * factories going through make_chunk, which stores the values as raw bytes. Row length builds up
 * from component_size through packed_row_length to effective_row_bytes. The time lookups need an
 * exact match and otherwise fall back to the default.
 */
#include "sim/project.h"

#include <cstring>

namespace lumenrake::sim {
namespace {

// Leaves row_bytes unset, so the chunk counts as tightly packed. The byte count comes from
// `values` alone, not from width, height and dimension.
template <typename T>
ChannelChunk make_chunk(std::uint32_t data_type, std::int32_t width,
                        std::int32_t height, std::int32_t dimension,
                        const std::vector<T>& values) {
  ChannelChunk c;
  c.data_type = data_type;
  c.width = width;
  c.height = height;
  c.dimension = dimension;
  c.bytes.resize(values.size() * sizeof(T));
  // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
  if (!values.empty())
    std::memcpy(c.bytes.data(), values.data(), c.bytes.size());
  return c;
}

}  // namespace

std::size_t component_size(std::uint32_t data_type) {
  switch (data_type) {
    case LR_DATA_UINT16:
      return 2;
    case LR_DATA_UINT8:
      return 1;
    default:
      return 4;
  }
}

// Three pixels of two uint16 components give 3 * 2 * 2 = 12 bytes. Widening width first keeps the
// product out of 32-bit arithmetic.
std::int64_t ChannelChunk::packed_row_length() const {
  if (width <= 0 || dimension <= 0) return 0;
  return std::int64_t(width) * dimension *
         std::int64_t(component_size(data_type));
}

std::int32_t ChannelChunk::effective_row_bytes() const {
  // A row_bytes that is set wins even when it is zero or negative.
  return row_bytes ? *row_bytes : std::int32_t(packed_row_length());
}

ChannelChunk ChannelChunk::floats(std::int32_t width, std::int32_t height,
                                  std::int32_t dimension,
                                  const std::vector<float>& values) {
  return make_chunk(LR_DATA_FLOAT32, width, height, dimension, values);
}

ChannelChunk ChannelChunk::u16(std::int32_t width, std::int32_t height,
                               std::int32_t dimension,
                               const std::vector<std::uint16_t>& values) {
  return make_chunk(LR_DATA_UINT16, width, height, dimension, values);
}

ChannelChunk ChannelChunk::u8(std::int32_t width, std::int32_t height,
                              std::int32_t dimension,
                              const std::vector<std::uint8_t>& values) {
  return make_chunk(LR_DATA_UINT8, width, height, dimension, values);
}

const ChannelChunk* AuxChannel::chunk_for(std::int32_t time) const {
  // The pointer leads into this channel's own storage, so it lasts only as long as that chunk
  // stays in place.
  if (auto it = chunks_at.find(time); it != chunks_at.end()) return &it->second;
  return default_chunk ? &*default_chunk : nullptr;
}

const CompPlacement& Project::layer_position_for(std::int32_t time) const {
  if (auto it = layer_position_at.find(time); it != layer_position_at.end()) {
    return it->second;
  }
  return layer_position;
}

}  // namespace lumenrake::sim

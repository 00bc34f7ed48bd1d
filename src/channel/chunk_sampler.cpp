#include "channel/chunk_sampler.h"

#include <algorithm>
#include <limits>

namespace lumenrake {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uintptr_t kAddressMax =
    std::numeric_limits<std::uintptr_t>::max();

}  // namespace

ChunkSampler::ChunkSampler(const lr_channel_chunk& chunk,
                           const ChannelDescriptor& channel,
                           std::int32_t origin_x, std::int32_t origin_y)
    : origin_x_(origin_x), origin_y_(origin_y) {
  // An element narrower than what the conversion reads would spill into the
  // next element or past the row: such a chunk has no samples.
  if (chunk.data_type != channel.data_type || channel.components <= 0 ||
      chunk.dimension < channel.components || chunk.data == nullptr ||
      chunk.width <= 0 || chunk.height <= 0) {
    return;
  }
  data_ = reinterpret_cast<std::uintptr_t>(chunk.data);
  row_bytes_ = chunk.row_bytes;
  stride_ = std::int64_t{chunk.dimension} * channel.component_size;
  element_bytes_ = std::int64_t{channel.components} * channel.component_size;
  width_ = chunk.width;
  height_ = chunk.height;
}

bool ChunkSampler::row_base(std::int64_t cy, std::uintptr_t* base,
                            std::int64_t* last_column) const {
  if (data_ == 0 || cy < 0 || cy >= height_) return false;
  // |cy| < 2^31 and |row bytes| <= 2^31: the product fits 64 bits.
  const std::int64_t row_offset = cy * row_bytes_;
  std::uintptr_t address = 0;
  if (row_offset >= 0) {
    if (__builtin_add_overflow(data_, std::uintptr_t(row_offset), &address)) {
      return false;
    }
  } else if (__builtin_sub_overflow(data_, std::uintptr_t(-row_offset),
                                    &address)) {
    return false;
  }
  if (address > kAddressMax - std::uintptr_t(element_bytes_)) return false;
  // The furthest column whose element still ends inside the address range
  // and whose offset from the row start fits a signed 64-bit value.
  const std::uintptr_t room =
      kAddressMax - std::uintptr_t(element_bytes_) - address;
  const std::uintptr_t by_address = room / std::uintptr_t(stride_);
  const std::int64_t by_offset = kInt64Max / stride_;
  *last_column = std::min<std::int64_t>({width_ - 1, by_offset,
                                         by_address > std::uintptr_t(kInt64Max)
                                             ? kInt64Max
                                             : std::int64_t(by_address)});
  *base = address;
  return true;
}

const std::byte* ChunkSampler::at(std::int64_t x, std::int64_t y) const {
  std::uintptr_t base = 0;
  std::int64_t last = 0;
  const std::int64_t cx = x - origin_x_;
  if (!row_base(y - origin_y_, &base, &last) || cx < 0 || cx > last) {
    return nullptr;
  }
  return reinterpret_cast<const std::byte*>(base + std::uintptr_t(cx) *
                                                       std::uintptr_t(stride_));
}

ChunkSampler::Span ChunkSampler::row(std::int64_t y,
                                     std::int64_t output_width) const {
  std::uintptr_t base = 0;
  std::int64_t last = 0;
  if (!row_base(y - origin_y_, &base, &last)) return {};
  // Output column x reads chunk column x - origin x: 0 <= x - origin x <=
  // last and 0 <= x < output width. last < chunk width < 2^31, so the sum
  // below stays far inside 64 bits.
  const std::int64_t begin = std::max<std::int64_t>(0, origin_x_);
  const std::int64_t end = std::min(output_width, origin_x_ + last + 1);
  if (end <= begin) return {};
  const std::uintptr_t first =
      base + std::uintptr_t(begin - origin_x_) * std::uintptr_t(stride_);
  return {begin, end, reinterpret_cast<const std::byte*>(first)};
}

}  // namespace lumenrake

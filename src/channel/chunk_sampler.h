#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/channel_table.h"
#include "lumenrake_host.h"

namespace lumenrake {

// Where the elements of a chunk lie for the output pixels. An output pixel
// (x, y) reads chunk pixel (x - origin x, y - origin y); it has a sample
// when that pixel lies inside the chunk, the chunk holds the expected data
// type and enough components per element, and the element's address can be
// formed without overflow. All offsets are 64-bit.
class ChunkSampler {
 public:
  ChunkSampler(const lr_channel_chunk& chunk, const ChannelDescriptor& channel,
               std::int32_t origin_x, std::int32_t origin_y);

  // The element of output pixel (x, y), or null.
  const std::byte* at(std::int64_t x, std::int64_t y) const;

  // The output columns of row y that have a sample: [begin, end), and the
  // element of column begin; the element of column begin + k lies k
  // strides further. Exactly the columns for which at() gives an element.
  struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    const std::byte* first = nullptr;
  };
  Span row(std::int64_t y, std::int64_t output_width) const;

  // Bytes from one element to the next within a row.
  std::int64_t stride() const { return stride_; }

 private:
  // Address of row cy's first element and the last column it may reach
  // without leaving the 64-bit offset or address range; false when none.
  bool row_base(std::int64_t cy, std::uintptr_t* base,
                std::int64_t* last_column) const;

  std::uintptr_t data_ = 0;  // 0: no sample anywhere
  std::int64_t row_bytes_ = 0;
  std::int64_t stride_ = 0;
  std::int64_t element_bytes_ = 0;  // bytes the conversion reads
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t origin_x_ = 0;
  std::int64_t origin_y_ = 0;
};

}  // namespace lumenrake

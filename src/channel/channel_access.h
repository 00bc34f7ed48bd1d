#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/channel_types.h"
#include "lumenrake_host.h"

namespace lumenrake {

// The input layer's channel of one type, fetched through the channel suite
// for the current time, and given back again: acquire suite, channel count,
// find channel by type, channel checkout ... channel checkin, release suite,
// skipping every step that did not run. The first non-zero code wins.
//
// release() gives the final result; an object left without it (an
// exception passing) gives back what it holds all the same.
class ChannelFetch {
 public:
  ChannelFetch(const lr_in_data* in, lr_out_data* out) : in_(in), out_(out) {}
  ~ChannelFetch();
  ChannelFetch(const ChannelFetch&) = delete;
  ChannelFetch& operator=(const ChannelFetch&) = delete;

  // The fetch's code. With 0, ready() tells whether there is a chunk to
  // convert (false: no channels, or none of this type).
  lr_err fetch(std::uint32_t channel_type);
  bool ready() const { return ready_; }
  const lr_channel_chunk& chunk() const { return chunk_; }

  // Checks the chunk in and releases the suite, each only when its
  // counterpart ran; a failure counts only when `result` is still 0.
  lr_err release(lr_err result);

 private:
  const lr_in_data* in_;
  lr_out_data* out_;
  const lr_channel_suite* suite_ = nullptr;
  bool checked_out_ = false;
  bool ready_ = false;
  lr_channel_ref ref_{};
  lr_channel_desc desc_{};
  lr_channel_chunk chunk_{};
};

// Where the elements of a chunk lie for the output pixels. An output pixel
// (x, y) reads chunk pixel (x - origin x, y - origin y); it has a sample
// when that pixel lies inside the chunk, the chunk holds the expected data
// type and enough components per element, and the element's address can be
// formed without overflow. All offsets are 64-bit.
class ChunkSampler {
 public:
  ChunkSampler(const lr_channel_chunk& chunk, const ChannelLayout& layout,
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

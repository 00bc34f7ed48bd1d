#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/pass_image.h"
#include "passes/channel_kinds.h"

namespace lumenrake::cli {

class RangeTally;

// One auxiliary channel as the host hands it to the effect: elements of
// `dimension` components of the data type, rows packed top to bottom.
struct ChannelData {
  std::uint32_t channel_type = 0;
  std::uint32_t data_type = 0;
  int width = 0;
  int height = 0;
  int dimension = 0;
  // The rows, `room` bytes after the start; as many bytes follow them. The
  // room lets a host put its guard bytes around the rows and lend them to
  // the effect where they lie.
  std::vector<std::uint8_t> bytes;
  std::size_t room = 0;
  static constexpr std::size_t kHostRoom = 64;
  // Instead of `bytes` (then empty): a block of `zeroed_size` bytes, laid out
  // in the same way, that came zeroed from the system (calloc, or a fresh
  // mapping) and was written only in the filled rows. Its other pages are
  // never touched and cost nothing, so a layer-sized channel that holds one
  // decoded row costs that row; one decoded whole has its pages faulted in
  // by the threads that decoded it. Copies of the channel share the block.
  std::shared_ptr<std::uint8_t> zeroed;
  std::size_t zeroed_size = 0;
  // The rows that may hold anything but zeros: [filled_begin, filled_end).
  int filled_begin = 0;
  int filled_end = std::numeric_limits<int>::max();
  // For a float channel whose auto range was asked for: what its decode
  // counted of its values (passes/auto_range.h), which channel_range takes
  // instead of passes of its own over every value.
  std::shared_ptr<const RangeTally> tally;

  std::uint8_t* storage() { return zeroed ? zeroed.get() : bytes.data(); }
  const std::uint8_t* storage() const {
    return zeroed ? zeroed.get() : bytes.data();
  }
  std::size_t storage_size() const {
    return zeroed ? zeroed_size : bytes.size();
  }
  const std::uint8_t* rows() const { return storage() + room; }
  // None for a channel whose bytes went elsewhere.
  std::size_t rows_size() const {
    return storage_size() >= 2 * room ? storage_size() - 2 * room : 0;
  }
  int component_size() const;
  int row_bytes() const { return width * dimension * component_size(); }
};

// Depth values at or above this stand for empty pixels, as renderers write
// them; the automatic range leaves them out.
inline constexpr float kBackgroundDepth = 1e9f;

// Converts the source planes (one per component of the kind, in order):
// floats stay floats; object IDs are rounded and clamped to 16 bits and
// material IDs to 8; background colour becomes three bytes of 0..1 scaled
// to 255; the unclamped colour becomes a shared-exponent element.
ChannelData make_channel_data(const ChannelKind& kind, const PassImage& image,
                              std::span<const std::string> sources);

// The same conversion of `pixels` pixels of the source planes into the
// kind's elements at `out`, which holds pixels x element_bytes(kind) bytes;
// in bands on up to `threads` threads (0: one per core; this one and the
// shared helpers, imageio/shared_work.h) when there are enough pixels,
// each band's pages of `out` first written by the thread that converts it.
// The same on this thread alone for pixels [begin, end) of the planes,
// into their elements at `out` (which holds pixel 0's).
void convert_pixels(const ChannelKind& kind,
                    std::span<const float* const> planes, std::size_t begin,
                    std::size_t end, std::uint8_t* out);

void convert_planes(const ChannelKind& kind,
                    std::span<const float* const> planes, std::size_t pixels,
                    std::uint8_t* out, int threads = 0);

struct ValueRange {
  float low = 0.0f;
  float high = 0.0f;
};

}  // namespace lumenrake::cli

/*
 * Fetches the input layer's channel chunk and works out where the element for an output pixel lies
 * in it. The fetch stops at the first failure or at a missing channel, and the release undoes just
 * the steps that ran, as recorded by the suite pointer and the checkout flag. The sampler copies
 * the chunk's address and measures but not its elements, so it is of use only until the chunk is
 * checked in. It computes addresses as integers with range checks and turns them into pointers
 * last.
 */
#include "channel/channel_access.h"

#include <algorithm>
#include <limits>

#include "core/dictionary.h"
#include "core/first_error.h"
#include "core/messages.h"
#include "core/suite_scope.h"

namespace lumenrake {

// After an explicit release both conditions are false and nothing runs. Otherwise the codes of the
// cleanup are dropped, as a destructor has no one to return them to.
ChannelFetch::~ChannelFetch() {
  if (checked_out_ || suite_ != nullptr) release(LR_ERR_NONE);
}

lr_err ChannelFetch::fetch(std::uint32_t channel_type) {
  lr_err err = reporting_acquire(
      in_, out_, LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION,
      dictionary_format(in_, Str::ChannelNotAvailable), &suite_);
  if (err != LR_ERR_NONE) return err;
  // A table without the operations the fetch calls is no channel suite.
  if (suite_->channel_count == nullptr || suite_->find_by_type == nullptr ||
      suite_->checkout == nullptr || suite_->checkin == nullptr) {
    show_error(in_, out_, dictionary_format(in_, Str::ChannelNotAvailable));
    return LR_ERR_BAD_CALLBACK_PARAM;
  }

  std::int32_t count = 0;
  err = suite_->channel_count(in_->effect_ref, LR_PARAM_INPUT, &count);
  // A layer without channels is no error: the code is 0 and ready_ stays false. The suite is still
  // held until release.
  if (err != LR_ERR_NONE || count == 0) return err;

  std::uint8_t found = 0;
  err = suite_->find_by_type(in_->effect_ref, LR_PARAM_INPUT, channel_type,
                             &found, &ref_, &desc_);
  if (err != LR_ERR_NONE || found == 0) return err;

  err = suite_->checkout(in_->effect_ref, &ref_, in_->current_time,
                         in_->time_step, in_->time_scale, desc_.data_type,
                         &chunk_);
  if (err != LR_ERR_NONE) return err;
  // Set before the type check, so that a mismatch still leads to a checkin.
  checked_out_ = true;

  if (desc_.data_type != channel_layout(channel_type).data_type) {
    error_report(in_, out_, Str::DatatypeMismatch);
    return LR_ERR_DATATYPE_MISMATCH;
  }
  ready_ = true;
  return LR_ERR_NONE;
}

// The checkin goes first because it is called through the suite's table. Each mark is cleared
// before its call, so a second release gives nothing back again and returns the result it was
// passed.
lr_err ChannelFetch::release(lr_err result) {
  FirstError first(result);
  ready_ = false;
  if (checked_out_) {
    checked_out_ = false;
    first.keep(suite_->checkin(in_->effect_ref, &ref_, &chunk_));
  }
  if (suite_ != nullptr) {
    suite_ = nullptr;
    first.keep(reporting_release(in_, out_, LR_CHANNEL_SUITE,
                                 LR_CHANNEL_SUITE_VERSION, nullptr));
  }
  return first.code();
}

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uintptr_t kAddressMax =
    std::numeric_limits<std::uintptr_t>::max();

}  // namespace

ChunkSampler::ChunkSampler(const lr_channel_chunk& chunk,
                           const ChannelLayout& layout, std::int32_t origin_x,
                           std::int32_t origin_y)
    : origin_x_(origin_x), origin_y_(origin_y) {
  // An element narrower than what the conversion reads would spill into the
  // next element or past the row: such a chunk has no samples.
  if (chunk.data_type != layout.data_type || layout.components <= 0 ||
      chunk.dimension < layout.components || chunk.data == nullptr ||
      chunk.width <= 0 || chunk.height <= 0) {
    return;
  }
  data_ = reinterpret_cast<std::uintptr_t>(chunk.data);
  row_bytes_ = chunk.row_bytes;
  // The stride counts the components the chunk has, the element size only those that are read.
  // With dimension 4, three components and 4 bytes each, the stride is 16 and the element 12.
  stride_ = std::int64_t{chunk.dimension} * layout.component_size;
  element_bytes_ = std::int64_t{layout.components} * layout.component_size;
  width_ = chunk.width;
  height_ = chunk.height;
}

bool ChunkSampler::row_base(std::int64_t cy, std::uintptr_t* base,
                            std::int64_t* last_column) const {
  if (data_ == 0 || cy < 0 || cy >= height_) return false;
  // |cy| < 2^31 and |row bytes| <= 2^31: the product fits 64 bits.
  const std::int64_t row_offset = cy * row_bytes_;
  std::uintptr_t address = 0;
  // Row bytes may be negative, and such an offset is subtracted by its magnitude: -64 bytes and
  // row 2 lead to an address 128 below data_.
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
  // Rounded down to whole strides: with room 100 and stride 16 the last column is 6, even if the
  // chunk is 10 wide.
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
  // row_base has to run first, as it sets the last column that cx is compared with.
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

/*
 * Surrounds payload bytes with runs of kGuardByte and later looks for bytes that changed, so that
 * a stray write comes back as a text with its offset. The constructors write the guards, add_gap()
 * marks further stretches inside the payload, and check() compares them again. retire() moves a
 * buffer to a second state, in which the whole payload must stay kPoisonByte or the memory is
 * freed. RowBuffer sits on top: it turns a row length, a height and a signed stride into one
 * guarded span and makes gaps of the bytes between rows.
 */
#include "sim/guarded_buffer.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under ASan; Clang answers through __has_feature, tested in a nested #if
// because other preprocessors cannot parse that call.
#define LUMENRAKE_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENRAKE_SIM_ASAN 1
#endif
#endif

namespace lumenrake::sim {

// A payload of 100 bytes takes a block of 228, with payload_ 64 bytes in. block_ must stay
// declared before base_ and payload_, which are initialised from it.
GuardedBuffer::GuardedBuffer(std::size_t payload_bytes, std::string label,
                             bool huge_pages)
    : label_(std::move(label)),
      size_(payload_bytes),
      block_(payload_bytes + 2 * kGuardBytes, huge_pages),
      base_(block_.data()),
      payload_(block_.data() + kGuardBytes) {
  // The payload starts zeroed; only the guards are written.
  std::memset(base_, kGuardByte, kGuardBytes);
  std::memset(payload_ + size_, kGuardByte, kGuardBytes);
}

// Nothing here can measure `room`; the caller must have made sure that it holds payload_bytes + 2
// * kGuardBytes.
GuardedBuffer::GuardedBuffer(std::shared_ptr<void> owner, std::uint8_t* room,
                             std::size_t payload_bytes, std::string label)
    : label_(std::move(label)),
      size_(payload_bytes),
      owner_(std::move(owner)),
      base_(room),
      payload_(room + kGuardBytes) {
  std::memset(base_, kGuardByte, kGuardBytes);
  std::memset(payload_ + size_, kGuardByte, kGuardBytes);
}

void GuardedBuffer::add_gap(std::size_t offset, std::size_t length) {
  if (length == 0) return;
  if (offset + length > size_) throw std::out_of_range("gap past the buffer");
  // This overwrites payload bytes, so gaps have to be laid before data is put there.
  std::memset(payload_ + offset, kGuardByte, length);
  gaps_.emplace_back(offset, length);
}

std::optional<std::string> GuardedBuffer::check() const {
  if (base_ == nullptr) return std::nullopt;  // freed at retirement
  // Both guards are walked in step: i = 0 is byte -64 in front and byte +0 behind, the first one
  // past the payload.
  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    if (base_[i] != kGuardByte) {
      return label_ + ": written before its start (byte -" +
             std::to_string(kGuardBytes - i) + ")";
    }
    if (payload_[size_ + i] != kGuardByte) {
      return label_ + ": written past its end (byte +" + std::to_string(i) +
             ")";
    }
  }
  // Gaps are not looked at once retired: the poison fill has replaced their guard bytes.
  if (retired_) {
    for (std::size_t i = 0; i < size_; ++i) {
      if (payload_[i] != kPoisonByte) {
        return label_ + ": written after it was given back (offset " +
               std::to_string(i) + ")";
      }
    }
    return std::nullopt;
  }
  for (const auto& [offset, length] : gaps_) {
    for (std::size_t i = offset; i < offset + length; ++i) {
      if (payload_[i] != kGuardByte) {
        return label_ + ": written into row padding (offset " +
               std::to_string(i) + ")";
      }
    }
  }
  return std::nullopt;
}

void GuardedBuffer::retire() {
  if (retired_) return;
  retired_ = true;
#if defined(LUMENRAKE_SIM_ASAN)
  // Adopted memory may have other owners, so it is poisoned even in an ASan build.
  if (!owner_) {
    // Freed, so that ASan reports any later use.
    block_.reset();
    base_ = nullptr;
    return;
  }
#endif
  std::memset(payload_, kPoisonByte, size_);
}

namespace {

std::size_t checked_size(std::int64_t n) {
  // Converted unchecked, -1 would become the largest std::size_t.
  if (n < 0) throw std::length_error("negative buffer size");
  return std::size_t(n);
}

}  // namespace

// With row_length 10, height 3 and row_bytes 16 the span is 48 bytes with 6-byte gaps at 10, 26
// and 42; with row_bytes 4 the rows overlap and the span is 4 * 2 + 10 = 18.
RowBuffer::RowBuffer(std::int64_t row_length, std::int32_t height,
                     std::int32_t row_bytes, std::string label, bool huge_pages)
    : row_length_(row_length), height_(height), row_bytes_(row_bytes) {
  if (row_length < 0 || height < 0) throw std::length_error("negative rows");
  // Widened first, since the absolute value of the lowest int32 does not fit an int32.
  const std::int64_t stride = std::llabs(std::int64_t(row_bytes));
  const bool padded = stride >= row_length;
  std::int64_t span = 0;
  if (height > 0) {
    // Padded rows keep their padding after the last row too; rows closer
    // than their length overlap (a host may describe them so).
    span = padded ? stride * height : stride * (height - 1) + row_length;
  }
  buffer_ = std::make_unique<GuardedBuffer>(checked_size(span),
                                            std::move(label), huge_pages);
  if (padded && stride > row_length) {
    for (std::int32_t k = 0; k < height; ++k) {
      buffer_->add_gap(std::size_t(k * stride + row_length),
                       std::size_t(stride - row_length));
    }
  }
  first_row_ = buffer_->data();
  // row() adds y * row_bytes_, which is negative here, so row 0 must be the last one stored: at
  // offset 32 for row_bytes -16 and height 3.
  if (row_bytes < 0 && height > 0) first_row_ += stride * (height - 1);
}

RowBuffer::RowBuffer(std::shared_ptr<void> owner, std::uint8_t* room,
                     std::int64_t row_length, std::int32_t height,
                     std::string label)
    : row_length_(row_length),
      height_(height),
      row_bytes_(std::int32_t(row_length)) {
  // The stride equals the row length, so there are no gaps to add; row_length has to fit an int32.
  if (row_length < 0 || height < 0) throw std::length_error("negative rows");
  buffer_ = std::make_unique<GuardedBuffer>(std::move(owner), room,
                                            checked_size(row_length * height),
                                            std::move(label));
  first_row_ = buffer_->data();
}

}  // namespace lumenrake::sim

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/zeroed_block.h"

namespace lumenrake::sim {

// Host memory handed to the effect: a payload with guard bytes before and
// after it, and optional guarded gaps inside it (row padding). check() finds
// any guard byte the effect overwrote. retire() ends the effect's right to
// the memory: it is poisoned (and later writes into it are found by
// check()), or in an ASan build really freed, so that any later use is
// caught there.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 64;
  static constexpr std::uint8_t kGuardByte = 0xA5;
  static constexpr std::uint8_t kPoisonByte = 0xDD;

  // Its own memory, a ZeroedBlock (on huge pages with `huge_pages`).
  GuardedBuffer(std::size_t payload_bytes, std::string label,
                bool huge_pages = false);
  // Over memory someone else allocated: kGuardBytes of room, the payload,
  // kGuardBytes of room, kept alive by `owner`. The payload keeps its
  // bytes; the guards are written into the room.
  GuardedBuffer(std::shared_ptr<void> owner, std::uint8_t* room,
                std::size_t payload_bytes, std::string label);
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() { return payload_; }
  const std::uint8_t* data() const { return payload_; }
  std::size_t size() const { return size_; }
  const std::string& label() const { return label_; }
  bool retired() const { return retired_; }
  bool adopted() const { return owner_ != nullptr; }

  // Marks [offset, offset + length) of the payload as a gap that the
  // effect must not write, and fills it with guard bytes.
  void add_gap(std::size_t offset, std::size_t length);

  // A text naming the first damaged guard, gap or poisoned byte; none when
  // all is intact.
  std::optional<std::string> check() const;

  void retire();

 private:
  std::string label_;
  std::size_t size_;
  ZeroedBlock block_;
  std::shared_ptr<void> owner_;   // of adopted memory
  std::uint8_t* base_ = nullptr;  // the leading guard; null once freed
  std::uint8_t* payload_ = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>> gaps_;
  bool retired_ = false;
};

// Rows of `row_length` bytes, `height` of them, `row_bytes` apart (signed:
// negative stores the rows bottom-up, so row 0 lies at the highest address).
// The bytes between rows are guarded gaps.
class RowBuffer {
 public:
  RowBuffer(std::int64_t row_length, std::int32_t height,
            std::int32_t row_bytes, std::string label, bool huge_pages = false);
  // Packed rows where they already lie, inside `room` bytes as
  // GuardedBuffer's adopting constructor takes them.
  RowBuffer(std::shared_ptr<void> owner, std::uint8_t* room,
            std::int64_t row_length, std::int32_t height, std::string label);

  // The address of row 0, as handed to the effect.
  std::uint8_t* first_row() { return first_row_; }
  const std::uint8_t* first_row() const { return first_row_; }
  std::uint8_t* row(std::int32_t y) {
    return first_row_ + std::int64_t(y) * row_bytes_;
  }
  const std::uint8_t* row(std::int32_t y) const {
    return first_row_ + std::int64_t(y) * row_bytes_;
  }
  std::int64_t row_length() const { return row_length_; }
  std::int32_t height() const { return height_; }
  std::int32_t row_bytes() const { return row_bytes_; }
  GuardedBuffer& buffer() { return *buffer_; }
  const GuardedBuffer& buffer() const { return *buffer_; }

 private:
  std::int64_t row_length_;
  std::int32_t height_;
  std::int32_t row_bytes_;
  std::unique_ptr<GuardedBuffer> buffer_;
  std::uint8_t* first_row_;
};

}  // namespace lumenrake::sim

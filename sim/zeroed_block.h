#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenrake::sim {

// A block of host memory that starts zeroed without being written: pages
// fresh from the system are already zero, so a frame-sized block costs only
// the pages the effect and the host then touch. Blocks of kLargeBlock bytes
// and more are mapped directly, in ordinary pages, and their pages are
// freed in bands on several threads (platform.h); smaller ones, and every
// block in a sanitizer build, come from calloc.
class ZeroedBlock {
 public:
  static constexpr std::size_t kLargeBlock = std::size_t(16) << 20;

  ZeroedBlock() = default;  // no memory
  explicit ZeroedBlock(std::size_t bytes);
  ~ZeroedBlock();
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  std::uint8_t* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Gives the memory back now.
  void reset();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;  // bytes mapped; 0 for a calloc block
};

}  // namespace lumenrake::sim

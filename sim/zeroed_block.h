#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenrake::sim {

// A block of host memory that starts zeroed without being written: pages
// fresh from the system are already zero, so a frame-sized block costs only
// the pages the effect and the host then touch. Blocks of kLargeBlock bytes
// and more (a 1080p world at 8 bits and up) are mapped directly, their
// pages freed in bands on several threads when they go (platform.h);
// smaller ones, and every block in a sanitizer build, come from calloc.
// A large block asks for huge pages when it is made with `huge_pages`: a
// sequence's host sessions, which keep their worlds from frame to frame, do
// (faulting a 130 MB float world in 4 KiB pages costs more than the
// effect's render of it, and giving a sequence's worlds back at exit more
// than its last frame); a job of one frame does not, as it writes its
// worlds once, in bands on several threads, where small pages fault in as
// fast, and after a pause huge pages come slowly (platform.h).
class ZeroedBlock {
 public:
  static constexpr std::size_t kLargeBlock = std::size_t(4) << 20;

  ZeroedBlock() = default;  // no memory
  explicit ZeroedBlock(std::size_t bytes, bool huge_pages = false);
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

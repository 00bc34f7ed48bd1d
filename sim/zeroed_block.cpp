/*
 * Gets zeroed memory by mapping pages or from calloc, and gives it back by the matching call. The
 * mapped byte count tells the two apart.
 */
#include "sim/zeroed_block.h"

#include <cstdlib>
#include <new>

#include "sim/platform.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENRAKE_SIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMENRAKE_SIM_SANITIZED 1
#endif
#endif

namespace lumenrake::sim {

ZeroedBlock::ZeroedBlock(std::size_t bytes, bool huge_pages) {
#if !defined(LUMENRAKE_SIM_SANITIZED)
  // The sanitizers keep their own allocator, which must see every block.
  if (bytes >= kLargeBlock) {
    void* p = platform::map_zeroed_pages(bytes, huge_pages);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    mapped_ = bytes;
    return;
  }
#else
  (void)huge_pages;
#endif
  // calloc may return null for zero bytes, which would pass for a failure on the next line, so one
  // byte is requested.
  data_ = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedBlock::~ZeroedBlock() {
  reset();
}

void ZeroedBlock::reset() {
  if (data_ == nullptr) return;
  if (mapped_ != 0) {
    platform::unmap_pages(data_, mapped_);
  } else {
    std::free(data_);
  }
  // Cleared so that a second reset, or the destructor after one, frees nothing twice.
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace lumenrake::sim

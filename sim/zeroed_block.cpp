#include "sim/zeroed_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENRAKE_SIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMENRAKE_SIM_SANITIZED 1
#endif
#endif

namespace lumenrake::sim {

ZeroedBlock::ZeroedBlock(std::size_t bytes) {
#if !defined(LUMENRAKE_SIM_SANITIZED)
  // The sanitizers keep their own allocator, which must see every block.
  if (bytes >= kLargeBlock) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: failure is harmless
    data_ = static_cast<std::uint8_t*>(p);
    mapped_ = bytes;
    return;
  }
#endif
  data_ = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedBlock::~ZeroedBlock() {
  reset();
}

void ZeroedBlock::reset() {
  if (data_ == nullptr) return;
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace lumenrake::sim

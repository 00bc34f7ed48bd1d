// Large blocks on transparent huge pages, faulted in on several cores.
//
// A whole frame passes through several blocks of a hundred megabytes and
// more (decoded passes, the host's pixel worlds), each touched once.
// Faulting them in 4 KiB pages costs more than the effect's whole render, so
// the tool replaces the global allocation functions: blocks of kLargeBlock
// bytes and more are aligned to 2 MiB and marked MADV_HUGEPAGE, which lets
// the kernel back them with huge pages. The kernel still clears every page
// on its first touch, on the touching thread; touching the pages of a new
// block from several threads at once spreads that clearing over the cores.
// Smaller blocks go to malloc as usual. Both are released with free().
// Sanitizer builds keep their own allocator, which checks every pairing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLargeBlock = std::size_t(16) << 20;
constexpr std::size_t kMaxFaultThreads = 8;

// Writes one byte of every huge page, the pages split among threads. The
// block is fresh, so the bytes written are the zeros the kernel gave.
void fault_in(void* block, std::size_t size) noexcept {
  auto* bytes = static_cast<volatile unsigned char*>(block);
  const std::size_t pages = size / kHugePage;
  const std::size_t threads = std::min<std::size_t>(
      {kMaxFaultThreads, pages,
       std::max(1u, std::thread::hardware_concurrency())});
  auto touch = [&](std::size_t first) {
    for (std::size_t p = first; p < pages; p += threads)
      bytes[p * kHugePage] = 0;
  };
  try {
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(touch, t);
    touch(0);
    for (std::thread& t : pool) t.join();
  } catch (...) {
    // No thread to spare: the pages fault in later, on first use.
  }
}

void* allocate(std::size_t size) {
  if (size >= kLargeBlock) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure is harmless
      fault_in(p, rounded);
      return p;
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

#endif

// Large blocks on transparent huge pages.
//
// A whole frame passes through several blocks of a hundred megabytes and
// more (decoded passes, the host's pixel worlds), each touched once.
// Faulting them in 4 KiB pages costs more than the effect's whole render, so
// the tool replaces the global allocation functions: blocks of kHugeBlock
// bytes and more are aligned to 2 MiB and marked MADV_HUGEPAGE, which lets
// the kernel back them with huge pages. On a 3840 x 2160 depth pass this
// took the whole job from 0.61 s to 0.30 s for a float EXR and from 0.34 s
// to 0.18 s for a PNG. The frame buffers of a 1080p sequence (8 MB each)
// are huge pages too: the process's exit, which gives back every page of
// the workers' buffers on one thread, took 64 to 93 ms of a 0.6 s run of
// 100 frames in 4 KiB pages and 17 to 20 ms in huge pages. Smaller blocks go
// to malloc as usual. Both are released with free(). Sanitizer builds keep
// their own allocator, which checks every pairing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeBlock = std::size_t(4) << 20;
constexpr std::size_t kLargeBlock = std::size_t(16) << 20;

// Smaller blocks stay in malloc's heap, and its top is not given back to
// the system after every frame. Left to itself, malloc maps each block of
// 128 KiB and more (the encoder's band buffers, zlib's state) afresh and
// unmaps it when freed, until some larger block is freed; a sequence whose
// frame buffers are kept from frame to frame then faulted in those pages
// for every frame (100 frames of 1080p: 22,000 page faults became 200,000).
// Each heap also grows by 32 MiB at a time rather than by what the block
// asks: every growth is a call that holds the address space's lock for
// writing, and the workers and helpers of a sequence, a heap each, then
// waited for it in their page faults (100 frames of 1080p at --jobs 15: 250
// mprotect calls became 63). What is not touched costs no memory.
const bool kHeapSettled = [] {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kLargeBlock));
  mallopt(M_TOP_PAD, static_cast<int>(2 * kLargeBlock));
  return true;
}();

void* allocate(std::size_t size) {
  if (size >= kHugeBlock) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure is harmless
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

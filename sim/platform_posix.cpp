#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "sim/platform.h"

namespace lumenrake::sim::platform {
namespace {

// Bytes of a block whose pages one thread frees; below two of them the
// calling thread frees them all.
constexpr std::size_t kFreedPerThread = std::size_t{4} << 20;

std::string loader_error() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown loader error";
}

}  // namespace

void* load_module(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) error = loader_error();
  return module;
}

void* find_export(void* module, const char* name, std::string& error) {
  dlerror();
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) error = loader_error();
  return symbol;
}

void unload_module(void* module) {
  dlclose(module);
}

// Huge pages only when asked: a block first written in bands on several
// threads gains nothing from them warm, and on a virtual machine that hands
// free memory back to its host a huge page comes from memory given back
// (after a pause of a few seconds, faulting in a 33 MB block took four
// times as long in huge pages as in 4 KiB ones).
void* map_zeroed_pages(std::size_t bytes, bool huge) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  if (huge) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: failure is harmless
#else
  (void)huge;
#endif
  return p;
}

int usable_cores() {
#if defined(__linux__)
  // The tool's own count (cli/diagnostics/core_count) reads the mask the
  // same way; the host keeps its own, as it may not reach the tool's code.
  constexpr int kMaxCpus = 8192;
  if (cpu_set_t* set = CPU_ALLOC(kMaxCpus)) {
    const std::size_t size = CPU_ALLOC_SIZE(kMaxCpus);
    CPU_ZERO_S(size, set);
    const int count =
        ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
#endif
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Freeing the pages costs about as much as faulting them in, and unmapping
// does it on one thread; so a large block's pages are dropped in bands on
// several threads first (MADV_DONTNEED, which threads may do side by side),
// and the mapping, then empty, goes after.
void unmap_pages(void* block, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t threads = std::min<std::size_t>(
      bytes / kFreedPerThread, std::size_t(usable_cores()));
  if (threads > 1 && page > 0) {
    auto* base = static_cast<unsigned char*>(block);
    auto edge = [&](std::size_t b) {
      return b == threads ? bytes : bytes / threads * b / page * page;
    };
    auto drop = [&](std::size_t b) {
      ::madvise(base + edge(b), edge(b + 1) - edge(b), MADV_DONTNEED);
    };
    std::vector<std::jthread> pool;
    try {
      for (std::size_t b = 1; b < threads; ++b) pool.emplace_back(drop, b);
    } catch (const std::exception&) {
      // No thread to spare: the unmapping frees what is left.
    }
    drop(0);
  }
  ::munmap(block, bytes);
}

}  // namespace lumenrake::sim::platform

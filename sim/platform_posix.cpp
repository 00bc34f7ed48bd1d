#include <dlfcn.h>
#include <sys/mman.h>

#include "sim/platform.h"

namespace lumenrake::sim::platform {
namespace {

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

void* map_zeroed_pages(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: failure is harmless
#endif
  return p;
}

void unmap_pages(void* block, std::size_t bytes) {
  ::munmap(block, bytes);
}

}  // namespace lumenrake::sim::platform

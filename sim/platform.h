#pragma once

#include <cstddef>
#include <string>

// What the stand-in host needs from the operating system and nothing else:
// loading a module file and finding its exports, and memory straight from
// the system's page allocator. platform_posix.cpp and platform_windows.cpp
// hold the two implementations; the build compiles the one for its target.
namespace lumenrake::sim::platform {

// Loads the module file at `path` with every symbol bound now. Returns null
// and sets `error` to the loader's reason when it cannot.
void* load_module(const std::string& path, std::string& error);
// The address of the export `name`, or null (with the loader's reason in
// `error`) when the module has none.
void* find_export(void* module, const char* name, std::string& error);
void unload_module(void* module);

// `bytes` of fresh, zeroed, readable and writable pages, with `huge` asked
// to be backed by huge pages where the system has them; null when there is
// no memory.
void* map_zeroed_pages(std::size_t bytes, bool huge);
// The cores this process may run on, at least 1: the CPUs of its affinity
// mask where the system has one, else the machine's cores.
int usable_cores();

// Gives back a block from map_zeroed_pages, with the size it was asked for.
// A large block's pages are freed in bands on several threads.
void unmap_pages(void* block, std::size_t bytes);

}  // namespace lumenrake::sim::platform

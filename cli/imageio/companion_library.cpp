/*
 * Picks one path for a shared object, opens it and resolves the requested symbols to raw
 * addresses; the handle is never closed, so those addresses stay valid until the process ends.
 */
#include "imageio/companion_library.h"

#include <dlfcn.h>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {

namespace fs = std::filesystem;

std::string companion_path(const CompanionLibrary& library) {
  std::error_code ec;
  for (const fs::path& folder : library.folders) {
    const fs::path beside = folder / library.file_name;
    if (fs::is_regular_file(beside, ec))
      return beside.lexically_normal().string();
  }
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed =
        exe.parent_path() / LUMENRAKE_MODULE_RELDIR / library.file_name;
    if (fs::is_regular_file(installed, ec))
      return installed.lexically_normal().string();
  }
  // Returned without checking that it exists, so a library found nowhere fails in dlopen, whose
  // message then goes into the error.
  return library.build_path;
}

}  // namespace

std::vector<void*> load_companion(const CompanionLibrary& library,
                                  const std::vector<const char*>& symbols) {
  const std::string path = companion_path(library);
  // RTLD_NOW makes an unresolved function fail here, where it can be reported, not at its first
  // call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw InputError("cannot load " + library.role + " (" +
                     std::string(why ? why : path) + ")");
  }
  std::vector<void*> entries;
  std::string names;
  bool missing = false;
  for (const char* symbol : symbols) {
    entries.push_back(::dlsym(handle, symbol));
    missing = missing || !entries.back();
    names += (names.empty() ? "" : " or ") + std::string(symbol);
  }
  // Tested after the loop so that the message lists every requested symbol.
  if (missing) {
    throw InputError(path + ": not " + library.role + " (no " + names + ")");
  }
  return entries;
}

}  // namespace lumenrake::cli

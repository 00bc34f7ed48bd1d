#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "sim/platform.h"

namespace lumenrake::sim::platform {
namespace {

std::string system_message(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = "Windows error " + std::to_string(code);
  if (n != 0 && text != nullptr) {
    std::string said(text, n);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' ||
                             said.back() == ' ' || said.back() == '.')) {
      said.pop_back();
    }
    // The system's texts name the file as an insert ("%1 is not a valid
    // Win32 application"), which is not filled in here.
    for (std::size_t at; (at = said.find("%1")) != std::string::npos;) {
      said.replace(at, 2, "the file");
    }
    message += ": " + said;
  }
  if (text != nullptr) LocalFree(text);
  return message;
}

// Paths are UTF-8, as everywhere else in the host; the wide form of the
// loader takes any file name the system can hold.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                      int(utf8.size()), wide.data(), n);
  return wide;
}

}  // namespace

void* load_module(const std::string& path, std::string& error) {
  std::wstring wide = widen(path);
  if (wide.empty()) {
    error = "not a UTF-8 file name";
    return nullptr;
  }
  // Without the flag a missing dependency or a bad file would make the
  // system show a dialog and wait for someone to close it.
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                     &old_mode);
  HMODULE module = LoadLibraryW(wide.c_str());
  DWORD code = GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  if (module == nullptr) error = system_message(code);
  return module;
}

void* find_export(void* module, const char* name, std::string& error) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(module), name);
  if (symbol == nullptr) error = system_message(GetLastError());
  // An export's address is handed on as data; the caller casts it back to
  // the function type it names.
  return reinterpret_cast<void*>(symbol);
}

void unload_module(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

void* map_zeroed_pages(std::size_t bytes, bool) {
  // Committed pages read as zero until written, like an anonymous mapping.
  // Large pages would need a privilege a host rarely holds: plain pages.
  return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void unmap_pages(void* block, std::size_t) {
  VirtualFree(block, 0, MEM_RELEASE);
}

int usable_cores() {
  // The CPUs of the process's affinity mask (within its processor group).
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) &&
      process != 0) {
    int count = 0;
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

}  // namespace lumenrake::sim::platform

#pragma once

#include <string>

#include "lumenrake_host.h"

namespace lumenrake::sim {

// The effect module, loaded as a host loads it (dlopen and dlsym, or
// LoadLibrary and GetProcAddress on Windows), then looked up for its
// two exports. Nothing links the effect's objects into a host. One Module
// may serve several Hosts at once.
class Module {
 public:
  // Throws std::runtime_error naming the file and the loader's error when
  // the file cannot be loaded or lacks an export.
  explicit Module(const std::string& path = default_path());
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  lr_plugin_data_entry_fn plugin_data_entry() const { return entry_; }
  lr_filter_main_fn filter_main() const { return filter_main_; }
  const std::string& path() const { return path_; }

  // $LUMENRAKE_MODULE when set, else the module this build produced.
  static std::string default_path();

 private:
  std::string path_;
  void* handle_ = nullptr;
  lr_plugin_data_entry_fn entry_ = nullptr;
  lr_filter_main_fn filter_main_ = nullptr;
};

}  // namespace lumenrake::sim

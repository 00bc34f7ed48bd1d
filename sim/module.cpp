/*
 * Loads the effect module and resolves its two exports in the constructor, so a Module that exists
 * has both entry points. They point into the loaded module and must not be called once the
 * destructor has unloaded it.
 */
#include "sim/module.h"

#include <cstdlib>
#include <stdexcept>

#include "sim/platform.h"

namespace lumenrake::sim {

Module::Module(const std::string& path) : path_(path) {
  std::string error;
  handle_ = platform::load_module(path, error);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load module " + path + ": " + error);
  }
  void* entry =
      platform::find_export(handle_, "PluginDataEntryFunction", error);
  // Skipped when the first export is missing, so that error still holds the message for the export
  // named below.
  void* main = entry != nullptr
                   ? platform::find_export(handle_, "FilterMain", error)
                   : nullptr;
  if (entry == nullptr || main == nullptr) {
    std::string what =
        std::string("module ") + path + " lacks " +
        (entry == nullptr ? "PluginDataEntryFunction" : "FilterMain") + ": " +
        error;
    // A constructor that throws gets no destructor call, so the handle is released here.
    platform::unload_module(handle_);
    throw std::runtime_error(what);
  }
  entry_ = reinterpret_cast<lr_plugin_data_entry_fn>(entry);
  filter_main_ = reinterpret_cast<lr_filter_main_fn>(main);
}

Module::~Module() {
  if (handle_ != nullptr) platform::unload_module(handle_);
}

std::string Module::default_path() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("LUMENRAKE_MODULE");
      env != nullptr && *env != '\0') {
    return env;
  }
  return LUMENRAKE_MODULE_PATH;
}

}  // namespace lumenrake::sim

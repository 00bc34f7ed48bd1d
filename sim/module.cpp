#include "sim/module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace lumenrake::sim {
namespace {

std::string loader_error() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown loader error";
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load module " + path + ": " +
                             loader_error());
  }
  dlerror();
  void* entry = dlsym(handle_, "PluginDataEntryFunction");
  void* main = entry != nullptr ? dlsym(handle_, "FilterMain") : nullptr;
  if (entry == nullptr || main == nullptr) {
    std::string what =
        std::string("module ") + path + " lacks " +
        (entry == nullptr ? "PluginDataEntryFunction" : "FilterMain") + ": " +
        loader_error();
    dlclose(handle_);
    throw std::runtime_error(what);
  }
  entry_ = reinterpret_cast<lr_plugin_data_entry_fn>(entry);
  filter_main_ = reinterpret_cast<lr_filter_main_fn>(main);
}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string Module::default_path() {
  if (const char* env = std::getenv("LUMENRAKE_MODULE");
      env != nullptr && *env != '\0') {
    return env;
  }
  return LUMENRAKE_MODULE_PATH;
}

}  // namespace lumenrake::sim

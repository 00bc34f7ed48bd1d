// The host loads a module file as the host application does, through the
// system's loader. A file it cannot use is an error that names the file and
// gives the loader's reason, on every system the host builds for.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "sim/module.h"

namespace lumenrake::sim {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A library every system of its kind has, and which exports neither entry
// point.
#if defined(_WIN32)
constexpr const char* kSystemLibrary = "kernel32.dll";
#else
constexpr const char* kSystemLibrary = "libc.so.6";
#endif

std::string load_error(const std::string& path) {
  try {
    Module module(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(ModuleLoading, TheBuiltModuleHasBothEntryPoints) {
  const Module module;
  EXPECT_NE(module.plugin_data_entry(), nullptr);
  EXPECT_NE(module.filter_main(), nullptr);
}

TEST(ModuleLoading, UnusableFilesAreErrorsWithTheLoadersReason) {
  const fs::path dir = fs::temp_directory_path();
  const fs::path missing = dir / "lumenrake-no-such-module.bin";
  const fs::path text = dir / "lumenrake-not-a-module.bin";
  fs::remove(missing);
  std::ofstream(text) << "not a module\n";

  struct Case {
    const char* what;
    std::string path;
    std::string message_start;
  } const cases[] = {
      {"missing", missing.string(), "cannot load module " + missing.string()},
      {"not a module", text.string(), "cannot load module " + text.string()},
      {"no entry points", kSystemLibrary,
       std::string("module ") + kSystemLibrary +
           " lacks PluginDataEntryFunction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = load_error(c.path);
    EXPECT_THAT(message, StartsWith(c.message_start + ": "));
    // The reason is the loader's own words, not an empty tail.
    EXPECT_THAT(message, Not(HasSubstr("unknown loader error")));
    EXPECT_GT(message.size(), c.message_start.size() + 2);
  }
  fs::remove(text);
}

}  // namespace
}  // namespace lumenrake::sim

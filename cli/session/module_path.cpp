/*
 * Picks the module file to load: the requested path alone when there is one, else the first of two
 * known places that holds a regular file.
 */
#include "session/module_path.h"

#include <filesystem>

#include "diagnostics/setting_error.h"

namespace lumenrake::cli {

namespace fs = std::filesystem;

std::string find_module(const std::string& requested) {
  std::error_code ec;
  if (!requested.empty()) {
    if (!fs::is_regular_file(requested, ec)) {
      throw SettingError(Setting::kModule, requested, "no such file");
    }
    return requested;
  }
  // The error_code overloads report failure through ec instead of throwing, so a link that cannot
  // be read just moves the search on to the build tree.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path() / LUMENRAKE_MODULE_RELDIR /
                               LUMENRAKE_MODULE_FILE_NAME;
    if (fs::is_regular_file(installed, ec)) return installed.lexically_normal();
  }
  if (fs::is_regular_file(LUMENRAKE_BUILD_MODULE, ec))
    return LUMENRAKE_BUILD_MODULE;
  throw SettingError(Setting::kModule, "",
                     "none found beside the tool or in its build tree");
}

}  // namespace lumenrake::cli

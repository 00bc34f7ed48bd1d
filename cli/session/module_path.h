#pragma once

#include <string>

namespace lumenrake::cli {

// The module file to load: `requested` when given (it must exist), else the
// module installed beside the tool (../lib/lumenrake/ from its bin/), else
// the one in the build tree the tool was built in. Throws SettingError
// (Setting::kModule) when none is there.
std::string find_module(const std::string& requested);

}  // namespace lumenrake::cli

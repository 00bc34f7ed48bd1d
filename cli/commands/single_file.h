#pragma once

// Opening the one file that sheet, probe and channels read.

#include <memory>
#include <string>

#include "imageio/exr_input.h"

namespace lumenrake::cli {

// The file at PATH; a missing file whose name is a sequence pattern says
// that the command reads one file.
std::unique_ptr<ExrFile> open_single_file(const std::string& path);

}  // namespace lumenrake::cli

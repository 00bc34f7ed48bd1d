/*
 * Opens the file first and tries the path as a frame pattern only after a missing-file error, so a
 * file that exists opens whatever its name.
 */
#include "commands/single_file.h"

#include "diagnostics/errors.h"
#include "sequence/frame_pattern.h"

namespace lumenrake::cli {

std::unique_ptr<ExrFile> open_single_file(const std::string& path) {
  try {
    return std::make_unique<ExrFile>(path);
  } catch (const MissingFileError&) {
    if (!parse_frame_pattern(path)) throw;
    throw MissingFileError(
        path + ": no such file (this command reads one file: name a frame)");
  }
}

}  // namespace lumenrake::cli

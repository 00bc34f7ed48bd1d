#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumenrake::cli {

// One of the shared objects the tool loads when a command first needs it
// (the EXR writer, the label font's drawing, the viewer's server), so that
// the other commands start without the libraries it brings.
struct CompanionLibrary {
  std::string role;        // in messages: "the EXR writer"
  std::string file_name;   // the file's name, as installed
  std::string build_path;  // the build tree's file
  // Folders looked in first, such as a package's own.
  std::vector<std::filesystem::path> folders;
};

// Loads the library, found in its folders, else installed beside the effect
// module (from the tool's own folder), else in the build tree, and keeps it
// for the life of the process. Gives the address of each of `symbols`, in
// their order. Throws InputError when it cannot be loaded or lacks one.
std::vector<void*> load_companion(const CompanionLibrary& library,
                                  const std::vector<const char*>& symbols);

}  // namespace lumenrake::cli

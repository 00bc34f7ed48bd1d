#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace lumenrake::cli {

// A file written beside its target under a short hidden temporary name and
// renamed over the target when complete, so that a failed write leaves no
// partial file. The temporary file is created by this object alone: with
// O_EXCL and O_NOFOLLOW, under a name with 64 random bits in it, mode 0600
// until commit, so that no one who can write the folder can plant a file or
// link there for it to write into. Writers write through fd(). The
// temporary file is removed unless committed, also when the tool is
// interrupted (see install_interrupt_cleanup). A symlink target is followed
// and the file it names replaced; an existing target keeps its mode and,
// where the process may set them, its owner and group (a warning says so
// where it may not). Throws InputError naming the target when it cannot be
// written.
class AtomicOutput {
 public:
  explicit AtomicOutput(const std::filesystem::path& target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  // The open temporary file, for writing. Stays owned by this object.
  int fd() const { return fd_; }
  // Sets the final mode (and owner), closes the file and renames it to the
  // target; throws InputError on failure.
  void commit();

 private:
  std::filesystem::path shown_;   // as the user named it
  std::filesystem::path target_;  // after symlinks
  std::filesystem::path temp_;
  mode_t mode_ = 0;
  bool replaces_ = false;  // an existing target: keep its mode and owner
  uid_t owner_ = 0;
  gid_t group_ = 0;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

// The file a write to `target` replaces or creates, after symlinks.
std::filesystem::path resolved_target(const std::filesystem::path& target);

// Checks, before any work, that `target` can be written as AtomicOutput
// writes it: its folder exists and takes new files, and an existing target
// is a regular file the user may write. Throws InputError naming it.
void check_writable_target(const std::filesystem::path& target);

// On SIGINT, SIGTERM and SIGHUP, removes the temporary files being written
// and exits with 128 + the signal's number (130, 143, 129).
void install_interrupt_cleanup();

}  // namespace lumenrake::cli

#pragma once

#include <filesystem>
#include <string>

namespace lumenrake::cli {

// A file written beside its target under a hidden temporary name and
// renamed over the target when complete, so that a failed write leaves no
// partial file. The temporary file is removed unless committed.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::filesystem::path target);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  // Renames the temporary file to the target; throws InputError on failure.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

}  // namespace lumenrake::cli

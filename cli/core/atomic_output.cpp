/*
 * Picks a temporary path in the target's own directory, then renames that file over the target on
 * commit or removes it on destruction.
 */
#include "core/atomic_output.h"

#include <unistd.h>

#include <atomic>
#include <system_error>

#include "core/errors.h"

namespace lumenrake::cli {

namespace {
// Tells apart several outputs of one process; the process id in the name tells processes apart.
std::atomic<unsigned> counter{0};
}

AtomicOutput::AtomicOutput(std::filesystem::path target)
    : target_(std::move(target)) {
  // Built by appending: GCC 12 at -O3 misreports `"." + string` as an
  // overlapping copy.
  std::string name(".");
  name.append(target_.filename().string())
      .append(".part-")
      .append(std::to_string(::getpid()))
      .append("-")
      .append(std::to_string(counter++));
  temp_ = target_.parent_path() / name;
}

AtomicOutput::~AtomicOutput() {
  if (!committed_) {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void AtomicOutput::commit() {
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    throw InputError(target_.string() + ": cannot write (" + ec.message() +
                     ")");
  }
  committed_ = true;
}

}  // namespace lumenrake::cli

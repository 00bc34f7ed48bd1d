/*
 * Writes each message to standard error as one escaped, flushed line. Every public method takes
 * the mutex, and the printing ones then call print, which takes no lock itself. Warnings and notes
 * share one set of texts already shown, kept until reset.
 */
#include "diagnostics/messages.h"

#include <cstdio>

#include "diagnostics/text_util.h"

namespace lumenrake::cli {

namespace {
constexpr std::string_view kPrefix = "lumenrake: ";
}

// Call with mutex_ held. Only text is escaped: a newline in it comes out as \x0A, so the message
// stays on one line.
void Messages::print(std::string_view prefix, std::string_view text) {
  const std::string line =
      std::string(kPrefix) + std::string(prefix) + printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Messages::error(std::string_view text) {
  std::lock_guard lock(mutex_);
  print("", text);
}

void Messages::warning(std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::string key = "warning: " + std::string(text);
  if (seen_.insert(key).second) print("warning: ", text);
}

void Messages::note(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Returning before the insert leaves a held-back note unrecorded, so it can still show once
  // quiet is off.
  if (quiet_) return;
  if (seen_.insert(std::string(text)).second) print("", text);
}

void Messages::status(std::string_view text) {
  std::lock_guard lock(mutex_);
  print("", text);
}

void Messages::set_quiet(bool quiet) {
  std::lock_guard lock(mutex_);
  quiet_ = quiet;
}

bool Messages::quiet() const {
  std::lock_guard lock(mutex_);
  return quiet_;
}

void Messages::reset() {
  std::lock_guard lock(mutex_);
  seen_.clear();
  quiet_ = false;
}

Messages& messages() {
  static Messages instance;
  return instance;
}

}  // namespace lumenrake::cli

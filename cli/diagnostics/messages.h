#pragma once

// The one printer of the tool's messages on standard error: errors,
// warnings and notes, each as one line that starts "lumenrake: ", with every
// byte a terminal could take as a control sequence escaped.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace lumenrake::cli {

class Messages {
 public:
  // "lumenrake: TEXT", always.
  void error(std::string_view text);
  // "lumenrake: warning: TEXT", once however often it is given (a warning
  // for each of a sequence's frames shows once); also when quiet.
  void warning(std::string_view text);
  // "lumenrake: TEXT", once, and not when quiet: what the tool chose for
  // the user (the points, the layer).
  void note(std::string_view text);
  // "lumenrake: TEXT" for a status line (a frame that failed, a summary),
  // neither de-duplicated nor held back when quiet.
  void status(std::string_view text);

  // Set by a command from its --quiet before it prints anything.
  void set_quiet(bool quiet);
  bool quiet() const;
  // Forgets what was printed (a new command in the same process).
  void reset();

 private:
  void print(std::string_view prefix, std::string_view text);

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> seen_;
  bool quiet_ = false;
};

// The process's printer.
Messages& messages();

}  // namespace lumenrake::cli

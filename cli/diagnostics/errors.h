#pragma once

#include <stdexcept>
#include <string>

namespace lumenrake::cli {

// The tool's exit codes besides 0.
inline constexpr int kExitInput = 1;      // input refused (InputError)
inline constexpr int kExitUsage = 2;      // options refused (UsageError)
inline constexpr int kExitInternal = 70;  // a broken invariant (EX_SOFTWARE)

// A file that cannot be read or written, a pass that is not there, or an
// error the effect reported: the tool exits with code 1.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input file that is not there. Commands that read one file word it in
// their own terms (a sequence pattern given where a file is read).
struct MissingFileError : InputError {
  using InputError::InputError;
};

// An option that does not parse or does not fit the others: exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lumenrake::cli

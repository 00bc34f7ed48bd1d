#include "commands/setting_words.h"

#include <string>

#include "diagnostics/errors.h"
#include "sequence/option_words.h"

namespace lumenrake::cli {

namespace {

// The refusal as the user gave the setting: "--max-memory lots: expected
// a size such as 512M or 1.5G".
std::string worded(const SettingError& error) {
  const std::string option = option_of(error.setting());
  if (error.other())
    return option + ": " + error.reason() + " " + option_of(*error.other());
  switch (error.setting()) {
    case Setting::kLegacyPath:
      return option + ": the render command " + error.reason();
    case Setting::kAutoRange:
      return option + "=" + error.value() + ": " + error.reason() +
             " (such as --auto-range=0.5)";
    case Setting::kModule:
      if (error.value().empty()) {
        return "no effect module found beside the tool or in its build tree; "
               "give --module PATH";
      }
      break;
    default:
      break;
  }
  return option + (error.value().empty() ? "" : " " + error.value()) + ": " +
         error.reason();
}

// Whether the setting is refused for the other options it is given with
// (exit code 2) rather than for the input (1).
bool refused_as_usage(const SettingError& error) {
  switch (error.setting()) {
    case Setting::kLegacyPath:
    case Setting::kAutoRange:
    case Setting::kMaxMemory:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::exception_ptr in_user_terms(const SettingError& error) {
  const std::string text = worded(error);
  if (refused_as_usage(error)) return std::make_exception_ptr(UsageError(text));
  return std::make_exception_ptr(InputError(text));
}

void worded_for_user(const std::function<void()>& work) {
  try {
    work();
  } catch (const SettingError& e) {
    std::rethrow_exception(in_user_terms(e));
  }
}

}  // namespace lumenrake::cli

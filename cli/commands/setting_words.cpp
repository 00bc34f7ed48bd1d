#include "commands/setting_words.h"

#include <string>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

std::exception_ptr in_user_terms(const SettingError& error) {
  switch (error.setting()) {
    case Setting::kLegacyPath:
      return std::make_exception_ptr(
          UsageError("--legacy: the render command " + error.reason()));
    case Setting::kDownsample:
      return std::make_exception_ptr(
          InputError("--downsample " + error.value() + ": " + error.reason()));
  }
  return std::make_exception_ptr(InputError(error.what()));
}

void worded_for_user(const std::function<void()>& work) {
  try {
    work();
  } catch (const SettingError& e) {
    std::rethrow_exception(in_user_terms(e));
  }
}

}  // namespace lumenrake::cli

/*
 * Words a refused setting as one message while keeping its parts, so that a caller can show the
 * text or build another from the setting, value and reason.
 */
#include "session/setting_error.h"

#include <utility>

namespace lumenrake::cli {

namespace {

std::string subject(Setting setting) {
  switch (setting) {
    case Setting::kLegacyPath:
      return "the legacy render path";
    case Setting::kDownsample:
      return "downsample factor";
  }
  return "a setting";
}

std::string session_text(Setting setting, const std::string& value,
                         const std::string& reason) {
  // An empty value drops its leading space too: the legacy path reads "the legacy render path:
  // renders 8 and 16 bits only".
  return subject(setting) + (value.empty() ? "" : " " + value) + ": " + reason;
}

}  // namespace

// The base is initialised before the members, so the message is built before value and reason are
// moved from.
SettingError::SettingError(Setting setting, std::string value,
                           std::string reason)
    : InputError(session_text(setting, value, reason)),
      setting_(setting),
      value_(std::move(value)),
      reason_(std::move(reason)) {}

void check_legacy_bits(bool legacy, int bits) {
  if (legacy && bits == 32) {
    throw SettingError(Setting::kLegacyPath, "", "renders 8 and 16 bits only");
  }
}

}  // namespace lumenrake::cli

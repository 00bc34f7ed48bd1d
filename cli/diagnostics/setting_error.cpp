/*
 * Turns a refused setting into an exception that carries both a finished sentence for what() and
 * the separate parts it was built from, so that a caller can word the refusal anew.
 */
#include "diagnostics/setting_error.h"

#include <utility>

namespace lumenrake::cli {

namespace {

std::string subject(Setting setting) {
  switch (setting) {
    case Setting::kLegacyPath:
      return "the legacy render path";
    case Setting::kDownsample:
      return "downsample factor";
    case Setting::kAutoRange:
      return "the auto range";
    case Setting::kBlackPoint:
      return "the black point";
    case Setting::kWhitePoint:
      return "the white point";
    case Setting::kModule:
      return "the effect module";
    case Setting::kMaxMemory:
      return "the memory limit";
    case Setting::kAntiAlias:
      return "the anti-aliased depth";
    case Setting::kClampOff:
      return "the unclamped output";
    case Setting::kInvert:
      return "the inverted values";
  }
  // Reached only by a value that is none of the enumerators.
  return "a setting";
}

// kDownsample, "4" and "leaves no pixels" give "downsample factor 4: leaves no pixels"; an empty
// value drops its space too.
std::string session_text(Setting setting, const std::string& value,
                         const std::string& reason) {
  return subject(setting) + (value.empty() ? "" : " " + value) + ": " + reason;
}

}  // namespace

// The base is initialised before the members, so the sentence is built while value and reason
// still hold their text.
SettingError::SettingError(Setting setting, std::string value,
                           std::string reason)
    : InputError(session_text(setting, value, reason)),
      setting_(setting),
      value_(std::move(value)),
      reason_(std::move(reason)) {}

// Only what() ends in the other setting's name; reason() stays without it, and value() is empty.
SettingError::SettingError(Setting setting, std::string reason, Setting other)
    : InputError(session_text(setting, "", reason) + " " + subject(other)),
      setting_(setting),
      reason_(std::move(reason)),
      other_(other) {}

}  // namespace lumenrake::cli

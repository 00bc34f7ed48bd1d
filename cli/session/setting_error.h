#pragma once

// The session's refusal of a setting, typed: which setting, its value and
// why, in the session's own terms. The commands word it in the user's (the
// option that gave the setting).

#include <string>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

enum class Setting {
  kLegacyPath,  // the host's older render call in place of the smart pair
  kDownsample,  // the reduced rendering resolution
};

// An InputError, so that a frame refused for its setting counts among a
// sequence's failed frames as any other. what(): "downsample factor 4:
// leaves no pixels of the 3 x 2 layer".
class SettingError : public InputError {
 public:
  SettingError(Setting setting, std::string value, std::string reason);

  Setting setting() const { return setting_; }
  // The setting's value as text; empty for a switch.
  const std::string& value() const { return value_; }
  const std::string& reason() const { return reason_; }

 private:
  Setting setting_;
  std::string value_;
  std::string reason_;
};

// Throws SettingError for the legacy render path at 32 bits, which the
// host's older render call does not render.
void check_legacy_bits(bool legacy, int bits);

}  // namespace lumenrake::cli

#pragma once

// A refusal of a setting, typed: which setting, its value and why, in the
// terms of the room that refuses it (the session, the passes). The commands
// word it in the user's (the option that gave the setting).

#include <optional>
#include <string>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

enum class Setting {
  kLegacyPath,  // the host's older render call in place of the smart pair
  kDownsample,  // the reduced rendering resolution
  kAutoRange,   // the share left out at each end of the auto range
  kBlackPoint,
  kWhitePoint,
  kModule,     // the effect module's file
  kMaxMemory,  // the memory a command may hold
  kAntiAlias,  // the anti-aliased depth
  kClampOff,   // the output left unclamped
  kInvert,     // the values turned around
};

// An InputError, so that a frame refused for its setting counts among a
// sequence's failed frames as any other. what(): "downsample factor 4:
// leaves no pixels of the 3 x 2 layer".
class SettingError : public InputError {
 public:
  SettingError(Setting setting, std::string value, std::string reason);
  // A setting that does not go with `other`: the reason ends in it.
  SettingError(Setting setting, std::string reason, Setting other);

  Setting setting() const { return setting_; }
  // The setting's value as text; empty for a switch.
  const std::string& value() const { return value_; }
  const std::string& reason() const { return reason_; }
  // The setting it does not go with, if that is the refusal.
  const std::optional<Setting>& other() const { return other_; }

 private:
  Setting setting_;
  std::string value_;
  std::string reason_;
  std::optional<Setting> other_;
};

}  // namespace lumenrake::cli

#pragma once

// The session's refusals of a setting (SettingError) in the user's terms:
// the option that gave the setting.

#include <exception>
#include <functional>

#include "diagnostics/setting_error.h"

namespace lumenrake::cli {

// The error to report for `error`: a UsageError for a setting that does not
// fit the other options or does not parse (--legacy at 32 bits,
// --auto-range=50, --max-memory lots), an InputError for one the input does
// not fit (--downsample larger than the layer, --module of no file).
std::exception_ptr in_user_terms(const SettingError& error);

// Runs `work`, rethrowing a SettingError in the user's terms.
void worded_for_user(const std::function<void()>& work);

}  // namespace lumenrake::cli

#pragma once

// The settings in the user's terms: the option that gives each, and the
// session's word that the effect greys one out.

#include <string>
#include <vector>

#include "diagnostics/setting_error.h"
#include "session/effect_session.h"

namespace lumenrake::cli {

// The option that gives `setting`: "--black", "--no-clamp".
std::string option_of(Setting setting);

// "--no-clamp: the effect greys out "Clamp Output" for this channel and
// depth, so it has no effect", one for each.
std::vector<std::string> greyed_out_warnings(
    const std::vector<GreyedOut>& greyed);

}  // namespace lumenrake::cli

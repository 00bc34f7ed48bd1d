/*
 * Words settings as the command-line options that give them, and builds from those words the
 * warnings for controls the effect greys out. Both functions work only from their arguments and
 * keep no state.
 */
#include "sequence/option_words.h"

namespace lumenrake::cli {

std::string option_of(Setting setting) {
  switch (setting) {
    case Setting::kLegacyPath:
      return "--legacy";
    case Setting::kDownsample:
      return "--downsample";
    case Setting::kAutoRange:
      return "--auto-range";
    case Setting::kBlackPoint:
      return "--black";
    case Setting::kWhitePoint:
      return "--white";
    case Setting::kModule:
      return "--module";
    case Setting::kMaxMemory:
      return "--max-memory";
    case Setting::kAntiAlias:
      return "--antialias";
    case Setting::kClampOff:
      return "--no-clamp";
    case Setting::kInvert:
      return "--invert";
  }
  // The switch has no default, so a compiler that checks enum switches can point out a Setting
  // without a case; such a value gets this neutral wording.
  return "an option";
}

std::vector<std::string> greyed_out_warnings(
    const std::vector<GreyedOut>& greyed) {
  std::vector<std::string> out;
  for (const GreyedOut& g : greyed) {
    out.push_back(option_of(g.setting) + ": the effect greys out \"" +
                  g.control +
                  "\" for this channel and depth, so it has no effect");
  }
  return out;
}

}  // namespace lumenrake::cli

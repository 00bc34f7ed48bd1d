/*
 * Turns the command's render options into the parameters of one render, filling in a parameter
 * only when its option was given and noting in user_set which option touched which effect
 * parameter.
 */
#include "session/effect_settings.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include "diagnostics/errors.h"
#include "diagnostics/setting_error.h"
#include "lumenrake_host.h"
#include "session/black_white_points.h"

namespace lumenrake::cli {

EffectSettings settings_for(const EffectOptions& options,
                            const ChannelKind& kind, int bits) {
  EffectSettings s;
  s.popup = kind.popup;
  s.bits = bits;
  s.downsample = options.downsample;
  s.legacy = options.legacy;
  // Stays unset, not false, when the flag is absent, so that the effect's own starting value
  // stands.
  if (options.invert) s.invert = true;
  if (options.no_clamp) s.clamp = false;
  if (options.antialias) s.antialias = true;
  if (options.black) {
    s.black = *options.black;
    s.user_set.emplace_back(LR_PARAM_BLACK_POINT, Setting::kBlackPoint);
  }
  if (options.white) {
    s.white = *options.white;
    s.user_set.emplace_back(LR_PARAM_WHITE_POINT, Setting::kWhitePoint);
  }
  // Auto range sets no value here; it only marks both points as the user's. With options.black set
  // as well, the black point is listed twice, once under each setting.
  if (!options.auto_range.empty()) {
    s.user_set.emplace_back(LR_PARAM_BLACK_POINT, Setting::kAutoRange);
    s.user_set.emplace_back(LR_PARAM_WHITE_POINT, Setting::kAutoRange);
  }
  if (options.antialias)
    s.user_set.emplace_back(LR_PARAM_ANTI_ALIAS, Setting::kAntiAlias);
  if (options.no_clamp)
    s.user_set.emplace_back(LR_PARAM_CLAMP_OUTPUT, Setting::kClampOff);
  if (options.invert)
    s.user_set.emplace_back(LR_PARAM_INVERT, Setting::kInvert);
  return s;
}

void check_legacy_bits(bool legacy, int bits) {
  if (legacy && bits == 32) {
    throw SettingError(Setting::kLegacyPath, "", "renders 8 and 16 bits only");
  }
}

}  // namespace lumenrake::cli

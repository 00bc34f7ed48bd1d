#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Private copies of parameters 1 to 6 as the host delivered them for the
// current time; entry 0 (the input layer) stays empty.
struct ParamSnapshot {
  lr_param_def params[LR_PARAM_COUNT] = {};

  std::int32_t channel() const {
    return params[LR_PARAM_CHANNEL].u.popup.value;
  }
  double black_point() const {
    return params[LR_PARAM_BLACK_POINT].u.slider.value;
  }
  double white_point() const {
    return params[LR_PARAM_WHITE_POINT].u.slider.value;
  }
  bool anti_alias() const {
    return params[LR_PARAM_ANTI_ALIAS].u.checkbox.value != 0;
  }
  bool anti_alias_disabled() const {
    return (params[LR_PARAM_ANTI_ALIAS].ui_flags & LR_UI_FLAG_DISABLED) != 0;
  }
  bool clamp_output() const {
    return params[LR_PARAM_CLAMP_OUTPUT].u.checkbox.value != 0;
  }
  bool invert() const { return params[LR_PARAM_INVERT].u.checkbox.value != 0; }
};

// Checks out parameters 1 to 6 at the current time, copies each and checks
// it back in at once. The first failing checkout or checkin ends it.
lr_err take_param_snapshot(const lr_in_data* in, ParamSnapshot* snapshot);

// The channel type the channel popup (and the anti-alias checkbox) asks
// for; a popup value outside 1 to 8 asks for plain depth.
std::uint32_t select_channel_type(const ParamSnapshot& snapshot);

}  // namespace lumenrake

#pragma once

#include <string>
#include <string_view>

#include "view/view_session.h"

namespace lumenrake::cli {

// The viewer's answers as the page reads them.
std::string json_string(std::string_view text);
std::string state_json(const ViewState& state);
std::string readout_json(const ViewReadout& readout);
std::string histogram_json(const Histogram& histogram);
std::string error_json(std::string_view message);

}  // namespace lumenrake::cli

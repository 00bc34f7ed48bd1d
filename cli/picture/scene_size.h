#pragma once

#include <string>

namespace lumenrake::cli {

// The demo scene's --size WxH, 2 to 16384 each; UsageError otherwise.
void parse_scene_size(const std::string& text, int& width, int& height);

}  // namespace lumenrake::cli

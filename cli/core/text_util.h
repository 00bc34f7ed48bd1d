/*
 * Declares a comparison that ignores case and a lowercase copy, both working char by char.
 */
#pragma once

#include <string>
#include <string_view>

namespace lumenrake::cli {

bool iequals(std::string_view a, std::string_view b);
std::string to_lower(std::string_view text);

}  // namespace lumenrake::cli

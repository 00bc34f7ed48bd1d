/*
 * Folds case one char at a time through tolower, so the result follows the C locale.
 */
#include "core/text_util.h"

#include <algorithm>
#include <cctype>

namespace lumenrake::cli {

namespace {
char lower(char c) {
  // tolower is undefined for negative values other than EOF, which a plain char may hold.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // Equal sizes keep std::equal from reading past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

}  // namespace lumenrake::cli

/*
 * Reads a WxH text front to back with std::from_chars and throws unless two numbers in range use
 * up every character.
 */
#include "picture/scene_size.h"

#include <charconv>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {
constexpr int kMaxSide = 16384;
}  // namespace

// Both ints are written while parsing, so after a throw they may already hold refused values.
void parse_scene_size(const std::string& text, int& width, int& height) {
  const char* end = text.data() + text.size();
  auto [after_w, ec_w] = std::from_chars(text.data(), end, width);
  if (ec_w == std::errc() && after_w < end &&
      (*after_w == 'x' || *after_w == 'X')) {
    auto [after_h, ec_h] = std::from_chars(after_w + 1, end, height);
    if (ec_h == std::errc() && after_h == end && width >= 2 && height >= 2 &&
        width <= kMaxSide && height <= kMaxSide) {
      return;
    }
  }
  throw UsageError("--size " + text +
                   ": expected WxH, 2 to 16384 each, such as 960x540");
}

}  // namespace lumenrake::cli

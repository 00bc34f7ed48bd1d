/*
 * Splits a path at its single frame field and puts it back together for a given frame number. The
 * parser walks the path once, taking a '#' run or a printf field, and keeps the text on either
 * side with the padding width.
 */
#include "sequence/frame_pattern.h"

#include <charconv>
#include <cstdio>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {

// `end` is one past the field's last character.
struct Field {
  std::size_t begin, end;
  int digits;
};

// A "%d" or "%0Nd" field starting at `at` ('%'), or none.
std::optional<Field> printf_field(std::string_view path, std::size_t at) {
  std::size_t i = at + 1;
  int digits = 0;
  if (i < path.size() && path[i] == '0') {
    ++i;
    const std::size_t start = i;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
    // "%0d" has a zero but no width, and is refused.
    if (i == start) return std::nullopt;
    std::from_chars(path.data() + start, path.data() + i, digits);
  }
  // "%d" arrives here with digits still 0. "%4d" is refused, since a width without the leading
  // zero stops at the '4'.
  if (i >= path.size() || path[i] != 'd' || digits > 32) return std::nullopt;
  return Field{at, i + 1, digits};
}

}  // namespace

std::string FramePattern::path_for(int frame) const {
  char number[48];
  // The width is a minimum and includes the minus sign: with 4 digits, 7 gives "0007", -5 gives
  // "-005" and 12345 stays whole.
  std::snprintf(number, sizeof number, "%0*d", digits, frame);
  return prefix + number + suffix;
}

std::optional<FramePattern> parse_frame_pattern(std::string_view path) {
  std::optional<Field> found;
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::optional<Field> field;
    if (path[i] == '#') {
      std::size_t end = i;
      while (end < path.size() && path[end] == '#') ++end;
      field = Field{i, end, static_cast<int>(end - i)};
    } else if (path[i] == '%') {
      field = printf_field(path, i);
      if (!field) {
        throw UsageError(std::string(path) +
                         ": a frame field is '#' runs, %d or %0Nd");
      }
    } else {
      continue;
    }
    if (found) {
      throw UsageError(std::string(path) + ": more than one frame field");
    }
    found = field;
    // Continues at the field's last character, because the loop's ++i then steps past it. A whole
    // '#' run is thus one field, and a later run is a second one.
    i = field->end - 1;
  }
  if (!found) return std::nullopt;
  return FramePattern{std::string(path.substr(0, found->begin)),
                      std::string(path.substr(found->end)), found->digits};
}

}  // namespace lumenrake::cli

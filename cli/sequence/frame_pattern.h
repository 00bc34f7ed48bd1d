#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumenrake::cli {

// A file name with one frame-number field: a run of '#' (one digit each,
// zero-padded) or a printf field "%d" / "%0Nd".
struct FramePattern {
  std::string prefix;
  std::string suffix;
  int digits = 0;  // zero-padding width; 0 or 1 means none

  std::string path_for(int frame) const;
};

// None when the name has no frame field; throws UsageError when it has more
// than one or a malformed '%' field.
std::optional<FramePattern> parse_frame_pattern(std::string_view path);

}  // namespace lumenrake::cli

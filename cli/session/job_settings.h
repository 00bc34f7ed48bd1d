#pragma once

// The settings of one job as the session takes them: where the passes come
// from, and the effect's parameters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenrake::cli {

// Where the passes come from and which module renders them; shared by the
// commands that read a file.
struct SourceOptions {
  std::string module;  // empty: the installed module, else the build tree's
  std::optional<std::string> layer;
  std::optional<std::string> view;
  std::vector<std::string> maps;          // --map TYPE=NAME[,NAME...]
  std::optional<std::string> max_memory;  // --max-memory SIZE
};

// The value --auto-range takes when given without a percentage (CLI11 gives
// a text flag without a value as "true").
inline constexpr std::string_view kAutoRangeDefault = "true";

// The effect's parameters as the command line sets them. Unset optionals
// keep the effect's own starting values.
struct EffectOptions {
  std::string channel = "depth";
  std::optional<double> black;
  std::optional<double> white;
  bool invert = false;
  bool no_clamp = false;
  bool antialias = false;
  // Empty when not given; kAutoRangeDefault, or the percentage's text.
  std::string auto_range;
  bool range_per_frame = false;
  bool id_colours = false;
  bool grey = false;
  int bits = 0;  // 0: from the output's extension
  int downsample = 1;
  bool legacy = false;
};

}  // namespace lumenrake::cli

#pragma once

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

struct RenderOptions {
  std::string input;
  std::string output;
  SourceOptions source;
  EffectOptions effect;
  std::optional<std::string> frames;
  int jobs = 0;  // 0: one per core
  bool keep_going = false;
  bool quiet = false;
};

struct ProbeOptions {
  std::string input;
  std::vector<std::string> at;    // X,Y each
  std::string channel = "depth";  // or "all"
  std::string window = "layer";
  std::string origin = "top-left";  // or "bottom-left"
  bool raw = false;
  int downsample = 1;
  SourceOptions source;
};

struct ChannelsOptions {
  std::string input;
  SourceOptions source;
};

struct SheetOptions {
  std::string input;
  std::string output;      // empty: <input's stem>-sheet.png here
  std::string auto_range;  // as EffectOptions::auto_range
  bool id_colours = false;
  bool quiet = false;
  SourceOptions source;
};

struct DemoOptions {
  std::string output_dir = "demo-out";
  std::string size = "960x540";
  std::string scene_exr;  // also write the scene's passes to this EXR file
  std::string module;
  int jobs = 0;
};

struct ViewOptions {
  std::string input;  // a file, or a pattern with --frames
  bool demo = false;
  std::string size = "960x540";  // of the demo scene
  std::optional<std::string> frames;
  int port = 0;  // 0: a free port
  bool no_browser = false;
  SourceOptions source;
};

int run_render(const RenderOptions& options);
int run_probe(const ProbeOptions& options);
int run_channels(const ChannelsOptions& options);
int run_sheet(const SheetOptions& options);
int run_demo(const DemoOptions& options);
int run_view(const ViewOptions& options);

}  // namespace lumenrake::cli

#pragma once

#include <optional>
#include <string>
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

// The effect's parameters as the command line sets them. Unset optionals
// keep the effect's own starting values.
struct EffectOptions {
  std::string channel = "depth";
  std::optional<double> black;
  std::optional<double> white;
  bool invert = false;
  bool no_clamp = false;
  bool antialias = false;
  bool auto_range = false;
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
};

struct ProbeOptions {
  std::string input;
  std::string at;
  std::string channel = "depth";
  std::string window = "layer";
  int downsample = 1;
  SourceOptions source;
};

struct ChannelsOptions {
  std::string input;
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
int run_demo(const DemoOptions& options);
int run_view(const ViewOptions& options);

}  // namespace lumenrake::cli

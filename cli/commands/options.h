#pragma once

// The options of each command as the command line gives them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/job_settings.h"

namespace lumenrake::cli {

struct RenderOptions {
  std::string input;
  std::string output;
  SourceOptions source;
  EffectOptions effect;
  std::optional<std::string> frames;
  int jobs = 0;  // 0: one per core
  bool keep_going = false;
  bool quiet = false;
  bool full_frame = false;  // the display window's frame, not the data window
  std::optional<std::string> range_from;  // a range file's points
  bool json = false;  // the summary as JSON on standard output
};

// `lumenrake range`: a shot's points, written to a range file.
struct RangeOptions {
  std::string input;
  std::string output;
  SourceOptions source;
  std::string channel = "depth";
  bool antialias = false;
  std::string auto_range;  // as EffectOptions::auto_range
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
  std::string in = "layer";         // or "display": what --at counts in
  bool raw = false;
  int downsample = 1;
  SourceOptions source;
  bool json = false;
};

struct ChannelsOptions {
  std::string input;
  bool ids = false;  // also the ID-name table of the ID passes
  SourceOptions source;
  bool json = false;
};

struct SheetOptions {
  std::string input;
  std::string output;      // empty: <input's stem>-sheet.png here
  std::string auto_range;  // as EffectOptions::auto_range
  bool id_colours = false;
  bool quiet = false;
  bool full_frame = false;
  SourceOptions source;
  std::optional<std::string> range_from;  // a range file's points
};

struct DemoOptions {
  std::string output_dir = "demo-out";
  std::string size = "960x540";
  std::string scene_exr;   // also write the scene's passes to this EXR file
  std::string stereo_exr;  // and as a stereo render of two view layers
  std::string cryptomatte_exr;  // and with Cryptomatte layers for its IDs
  std::string module;
  int jobs = 0;
  std::optional<std::string> max_memory;
};

struct ViewOptions {
  std::string input;  // a file, or a pattern with --frames
  bool demo = false;
  std::string size = "960x540";  // of the demo scene
  std::optional<std::string> frames;
  int port = 0;  // 0: a free port
  bool no_browser = false;
  SourceOptions source;
  std::optional<std::string> range_from;  // a range file's points
};

int run_render(const RenderOptions& options);
int run_range(const RangeOptions& options);
int run_probe(const ProbeOptions& options);
int run_channels(const ChannelsOptions& options);
int run_sheet(const SheetOptions& options);
int run_demo(const DemoOptions& options);
int run_view(const ViewOptions& options);

}  // namespace lumenrake::cli

#pragma once

// The Python package's C++ side without Python in it: a file opened once,
// rendered and clicked through the effect module over the stand-in host as
// the tool does, passes given as float planes, rendered pixels written as
// the tool writes them, and the tool's contact sheet.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imageio/exr_facts.h"
#include "imageio/exr_input.h"
#include "imageio/pass_image.h"
#include "passes/pass_mapping.h"
#include "session/effect_session.h"

namespace lumenrake::python {

// Once, when the package is imported: the process-wide pools.
void start();

// The effect module at `requested`, else the one installed beside the
// package (its effect/ folder, or the prefix's lib/lumenrake/), else the
// build tree's; loaded once per process and kept loaded.
const cli::EffectModule& effect_module(const std::string& requested);
std::string module_path(const std::string& requested);

// Where the passes come from, as the tool's --layer, --map and
// --max-memory give it, and the module that renders them.
struct Source {
  std::optional<std::string> layer;
  std::optional<std::string> view;
  std::vector<std::string> maps;  // TYPE=NAME[,NAME...]
  std::optional<std::string> max_memory;
  std::string module;
};

// A render as the tool's render options ask for it. The points: black and
// white as given; else `auto_range` (a percentage's text) for any channel;
// else, with `tool_points`, the tool's own choice (the auto range for depth
// at `default_clip` percent, 0 to 1 for the unclamped colour); else the
// effect's declared defaults.
struct RenderAsk {
  std::string channel = "depth";
  int bits = 8;
  std::optional<double> black;
  std::optional<double> white;
  std::string auto_range;  // empty: not asked
  bool tool_points = true;
  bool invert = false;
  bool clamp = true;
  bool antialias = false;
  bool id_colours = false;
  int downsample = 1;
  // A crop placed in its display window, as --full-frame places it.
  bool full_frame = false;
};

// A block of bytes left uninitialised: the pixels written into it next
// fault its pages in once.
struct Pixels {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  void allocate(std::size_t n) {
    bytes.reset(new std::uint8_t[n]);
    size = n;
  }
  std::uint8_t* data() { return bytes.get(); }
};

// Rendered pixels in red, green, blue, alpha order, rows packed top to
// bottom, components as the effect writes them (8-bit full 255, 16-bit
// full 32768, float full 1.0), and which points the render used.
struct Rendered {
  int width = 0;
  int height = 0;
  int bits = 8;
  Pixels rgba;
  double black = 0.0;
  double white = 0.0;
  std::string points_source;  // "effect", "asked", "auto-range", "as-rendered"
  std::string points_note;    // the tool's line about the points it chose
  std::vector<std::string> warnings;
  std::optional<cli::ExrFacts> facts;  // of the input file, reduced
  bool grey = false;
};

// Pixels of `bits` in red, green, blue, alpha order (or red, green, blue,
// opaque) as an image the tool's writers take (alpha, red, green, blue);
// the image borrows `pixels`.
struct WritableImage {
  Pixels pixels;
  cli::RenderedImage image;
};
WritableImage to_rendered_image(const std::uint8_t* rgba, int width, int height,
                                int bits, int components, int threads);

// An EXR file opened once, with its passes mapped. Renders, clicks and
// reads of one file run one at a time on its own host session; different
// files run side by side.
class OpenFile {
 public:
  OpenFile(const std::string& path, const Source& source);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  const std::string& path() const { return path_; }
  const cli::PassMapping& mapping() const { return mapped_; }
  const cli::ExrFile& file() const { return *file_; }
  // The layer (the data window of the channels' part) and its windows.
  int width() const { return layer_.width; }
  int height() const { return layer_.height; }
  const cli::ExrFacts& facts() const { return facts_; }

  Rendered render(const RenderAsk& ask);
  struct Lines {
    std::string first, second;
    std::vector<std::string> warnings;
  };
  // The info panel's two lines for a click at layer pixel (x, y), from the
  // top left or with `bottom_left` from the bottom left.
  Lines probe(int x, int y, const std::string& channel, bool comp_window,
              bool bottom_left, int downsample);
  // The ID of each name of the channel's Cryptomatte layer (1 to N in the
  // manifest's order); none when its IDs are the file's numbers.
  std::vector<std::pair<int, std::string>> ids(
      const std::string& channel) const;
  // The file's own values at the layer pixel, one per source channel.
  std::vector<float> value(int x, int y, const std::string& channel);

 private:
  std::string path_;
  Source source_;
  cli::MappingOptions mapping_options_;
  std::uint64_t memory_limit_;
  std::unique_ptr<cli::ExrFile> file_;
  cli::PassMapping mapped_;
  cli::ExrFile::Layer layer_;
  cli::ExrFacts facts_;
  std::mutex mutex_;
  const cli::EffectModule* module_ = nullptr;
  std::unique_ptr<cli::EffectSession> session_;
};

// Passes already in memory: float planes by channel kind name ("depth",
// "normals", ...), each `components` planes of width x height. The planes
// are read in place (they must outlive the call).
struct PlaneSet {
  std::string kind;
  std::vector<const float*> planes;
};
Rendered render_planes(const std::vector<PlaneSet>& passes, int width,
                       int height, const RenderAsk& ask, const Source& source);

// Writes pixels as the tool writes its renders: by the extension's format
// (which must be `expected`'s), through a hidden temporary file renamed over
// the target. An EXR keeps `facts` when given; `grey` writes one Y channel.
// The pixels are red, green, blue (and alpha), `components` of `bits` each.
void write_pixels(const std::string& path, const std::string& expected,
                  const std::uint8_t* rgba, int width, int height, int bits,
                  int components, const cli::ExrFacts* facts, bool grey);

// The tool's contact sheet of the file: 8-bit red, green, blue, alpha.
Rendered contact_sheet(const std::string& path, const std::string& auto_range,
                       bool id_colours, const Source& source);

}  // namespace lumenrake::python

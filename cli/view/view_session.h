#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/pass_image.h"
#include "passes/frame_input.h"
#include "passes/pass_mapping.h"
#include "sequence/frame_jobs.h"
#include "sequence/range_file.h"
#include "sequence/render_plan.h"
#include "session/effect_session.h"
#include "view/view_image.h"

namespace lumenrake::cli {

// What the viewer shows: the frames of a file or sequence, or the demo
// scene held in memory.
struct ViewSource {
  std::string label;             // the file, pattern or "demo scene"
  std::vector<FrameJob> frames;  // by index; the input of each is its file
  std::shared_ptr<const PassImage> scene;  // set: every frame is this scene
  MappingOptions mapping;
  // What a frame may hold (--max-memory): the channels read, the copy the
  // host is handed, its worlds and the display image.
  std::uint64_t memory_limit = std::numeric_limits<std::uint64_t>::max();
  // The channel popup's value to start with; 0: the effect's own.
  int start_popup = 0;
  // --range-from: a shot's points, which the channel they are for starts
  // with instead of the points `render` would choose for one frame.
  std::optional<RangeFile> shot_points;
  std::string shot_points_path;
};

// One of the effect's controls as the host holds it: what the effect
// declared at parameter setup, the value now and whether the effect leaves
// it enabled.
struct ControlState {
  int index = 0;
  std::int32_t type = 0;  // LR_PARAM_TYPE_POPUP, _FLOAT_SLIDER or _CHECKBOX
  std::string name;
  bool enabled = true;
  double value = 0;
  // Popup: the items in order (value 1 is the first) and the default.
  std::vector<std::string> items;
  int default_item = 0;
  // Slider: the range a value may take, the range the slider spans, the
  // default and the digits shown.
  double valid_min = 0, valid_max = 0;
  double slider_min = 0, slider_max = 0;
  double default_value = 0;
  int precision = 0;
  // Checkbox: on by default.
  bool default_on = false;
};

struct ViewState {
  std::string source;  // the source's label
  std::vector<ControlState> controls;
  int bits = 8;
  bool layer_3d = false;
  int frame_index = 0;
  std::vector<int> frame_numbers;
  int width = 0;  // of the current frame; 0 when it could not be loaded
  int height = 0;
  std::string channel;      // the tool name of the popup's channel
  bool id_colours = false;  // IDs shown in a colour each
  bool ids = false;         // the channel is an ID channel
  std::string error;        // why the current frame shows no image
  std::vector<std::string> warnings;
  std::vector<std::string> notes;  // which points the tool chose, and why
  // Why the effect finds no channel of the chosen type, so that its
  // picture is black: "pass" (the file has no pass for the channel),
  // "antialiased-depth" (a 3D layer's depth with anti-alias on reads the
  // anti-aliased depth, which the file lacks), else empty.
  std::string missing;
  // For popup items 1 and up: whether the view layer shown has the pass.
  std::vector<bool> passes;
  // The view layers that offer a channel type (the layer of bare names as
  // ""), the one shown; the file's views (empty for a file of one) and the
  // one shown.
  std::vector<std::string> layers;
  std::string layer;
  std::vector<std::string> views;
  std::string view;
  // Where the frame's data sits in its display window (a crop), when the
  // file says.
  std::optional<PixelWindow> data_window;
  std::optional<PixelWindow> display_window;
};

struct ViewReadout {
  std::string first;
  std::string second;
  // The value handed to the effect at the pixel, after the tool's encoding
  // ("unclamped 0.67578125, ..."), and the file's own values there as
  // `probe --raw` prints them ("R 0.674407363, G ..."); empty when the
  // layer has no such channel.
  std::string raw;
  std::string file;
};

struct Histogram {
  // The range the bins span: the smallest and largest of the channel's
  // values, leaving out background depth and what is not finite.
  double low = 0;
  double high = 0;
  std::vector<std::uint32_t> counts;
};

// The viewer's state over one host session that lives as long as the
// viewer: the settings a user chose, the frame in view and the effect's
// answers. Every change goes through the effect as a host's parameter
// change does; not safe for concurrent use.
class ViewSession {
 public:
  ViewSession(const EffectModule& module, ViewSource source);

  ViewState state();
  // Sets control `index` (1 and up) to `value` (the popup item number, a
  // checkbox as 0 or 1, the slider value within its valid range).
  // UsageError for an unknown control or a value it cannot take.
  // A point set with `by` ("typed", "dragged", "reset", "slider", "keys")
  // says so in the notes.
  void set_control(int index, double value, std::string_view by = "");
  void set_bits(int bits);  // 8, 16 or 32
  // The layer's source: a 3D scene or footage.
  void set_layer_3d(bool layer_3d);
  void set_frame(int index);
  // The view layer and the view the passes come from, as
  // `--layer` and `--view` choose them; UsageError for one the file does
  // not offer.
  void set_view_layer(const std::string& name);
  void set_view(const std::string& name);
  // The black and white points from the auto range of the channel in this
  // frame (of the anti-aliased depth when the effect reads that), as
  // `render --auto-range` takes them. Until the user sets the points, each
  // channel starts with the points `render` would choose for it.
  void auto_range();
  // Object and material IDs in a colour each, as `render --id-colours`.
  void set_id_colours(bool on);

  // The current frame through the effect, for display. InputError when
  // the frame cannot be shown (see state().error).
  DisplayImage image();
  // The effect's info-panel lines for a click at layer pixel (x, y).
  ViewReadout click(int x, int y);
  Histogram histogram();

 private:
  // Loads on demand; null with error_ set.
  const std::shared_ptr<const FrameInput>& frame();
  void apply();  // the settings to the host, enabled flags back
  // Sets the points as `render` would for the channel (with `auto_range`,
  // as `render --auto-range` would).
  void choose_points(bool auto_range);
  // What a render of the current channel at the current depth would do:
  // its points and its ID colours.
  RenderPlan plan();

  // The file's value of channel `name` at element `i`, where the file's
  // planes are at hand.
  const std::vector<float>* file_plane(const std::string& name) const;

  ViewSource source_;
  PassMapping mapping_;  // of the frame loaded
  bool missing_pass_ = false;
  bool reload_ = false;
  EffectSession run_;
  EffectSettings settings_;
  int frame_index_ = 0;
  std::shared_ptr<const FrameInput> frame_;
  int loaded_index_ = -1;
  int loaded_popup_ = 0;
  std::string error_;
  std::vector<std::string> warnings_;
  std::vector<std::string> notes_;
  bool points_chosen_ = false;  // by the user, or through auto_range()
  bool points_due_ = false;     // the tool's choice, for a channel just loaded
  bool id_colours_ = false;
  std::optional<Histogram> histogram_;
};

}  // namespace lumenrake::cli

/*
 * Keeps one viewing session: which frame, channel, depth and points are shown, and what the effect
 * makes of them. A setter checks its argument, changes settings_ or the mapping, then calls
 * apply(), which gets the frame through frame() and runs the effect on it; the ID colours switch
 * alone skips that run. frame() is the one place that loads, and it does so again only when the
 * frame index, the channel or the mapping has changed. A load that fails leaves its text in
 * error_: state() reports it, while image(), click(), histogram() and auto_range() throw it.
 * Nothing here takes a lock, so calls must come one at a time, as ViewServer's mutex sees to.
 */
#include "view/view_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "imageio/exr_input.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "passes/id_colours.h"
#include "passes/memory_estimate.h"
#include "sequence/option_words.h"
#include "sequence/point_words.h"
#include "session/black_white_points.h"
#include "session/effect_settings.h"
#include "sim/host.h"
#include "view/view_values.h"

namespace lumenrake::cli {

namespace {

// Shared by both ways of counting, over the file's planes and over the channel handed to the host.
constexpr int kHistogramBins = 256;
// Per layer pixel, besides the channels read: the host's copy of the
// channels (at most 16 bytes: normals and the anti-aliased depth), its input
// and output worlds at 32 bits, the display image (8-bit RGBA).
std::uint64_t other_bytes_per_pixel() {
  HostHolds holds;
  // Counted at 32 bits whatever the session's depth: frame() does not reload when set_bits()
  // changes it, so the estimate made at loading has to cover the deepest.
  holds.bits = 32;
  holds.channel_copies = 16;
  holds.kept_images = 4;
  return bytes_per_pixel(holds);
}

// Empty items are kept, so that an item's place still matches its number in the popup: "A||B"
// gives "A", "" and "B", and an empty text gives one empty item.
std::vector<std::string> split_items(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    // Without another bar the count is still far longer than the text, and substr stops at the
    // end.
    out.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// The line without the parts that name the command line's options (" (set
// --black and --white ...)", " (see `lumenrake channels`, or --map ...)"):
// the page offers its own controls for those.
std::string page_words(std::string line) {
  // In "no range (8 bits) (set --black)" the first group has no "--" and is stepped over, the
  // second is cut with the space before it, and "no range (8 bits)" is left. A parenthesis that
  // never closes ends the search and stays.
  std::size_t from = 0;
  while (true) {
    const std::size_t open = line.find(" (", from);
    if (open == std::string::npos) break;
    const std::size_t close = line.find(')', open);
    if (close == std::string::npos) break;
    if (line.substr(open, close - open).find("--") != std::string::npos) {
      line.erase(open, close + 1 - open);
      // The text after the cut now starts at `open`, so a group that directly followed is looked
      // at too.
      from = open;
    } else {
      from = open + 1;
    }
  }
  return line;
}

// The smallest and largest finite value of the planes.
std::optional<std::pair<double, double>> float_extent(
    const std::vector<const std::vector<float>*>& planes) {
  double low = 0, high = 0;
  // Tells "nothing seen yet" from a real 0: without it, planes holding only 5 to 9 would report a
  // low of 0.
  bool any = false;
  for (const std::vector<float>* plane : planes) {
    for (const float v : *plane) {
      if (!std::isfinite(v)) continue;
      low = any ? std::min<double>(low, v) : v;
      high = any ? std::max<double>(high, v) : v;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return std::pair(low, high);
}

// Counts the values from low to high into equal bins. With low 0, high 2 and 256 bins the scale is
// 128, so 1.0 falls in bin 128; 2.0 would give 256 and is held to the last bin, 255. When low
// equals high the scale is 0 and all values in range land in bin 0.
std::vector<std::uint32_t> float_histogram(
    const std::vector<const std::vector<float>*>& planes, double low,
    double high, int bins) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(bins), 0);
  const double scale = high > low ? bins / (high - low) : 0.0;
  for (const std::vector<float>* plane : planes) {
    for (const float v : *plane) {
      // Written as a negation so that NaN, which fails both comparisons, is dropped too;
      // converting it to an index would be undefined.
      if (!(v >= low && v <= high)) continue;
      const auto bin = static_cast<std::size_t>((v - low) * scale);
      ++counts[std::min(bin, counts.size() - 1)];
    }
  }
  return counts;
}

// Control `i` of the host's parameters as the page shows it, at `frame`.
ControlState control_state(const sim::Host& host, int i, int frame) {
  const lr_param_def& def = host.param(i);
  ControlState c;
  c.index = i;
  c.type = def.type;
  // The name may fill its array with no terminator, so the length is bounded by the array's size.
  c.name.assign(def.name, strnlen(def.name, sizeof def.name));
  c.enabled = host.control_enabled(i);
  c.value = host.param_value_at(i, frame);
  // Only the fields of the control's own type are filled, because def.u is read according to
  // def.type; the rest keep their defaults.
  switch (def.type) {
    case LR_PARAM_TYPE_POPUP:
      c.items = split_items(host.param_items(i));
      c.default_item = def.u.popup.default_item;
      break;
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      c.valid_min = def.u.slider.valid_min;
      c.valid_max = def.u.slider.valid_max;
      c.slider_min = def.u.slider.slider_min;
      c.slider_max = def.u.slider.slider_max;
      c.default_value = def.u.slider.default_value;
      c.precision = def.u.slider.precision;
      break;
    case LR_PARAM_TYPE_CHECKBOX:
      c.default_on = def.u.checkbox.default_value != 0;
      break;
    default:
      break;
  }
  return c;
}

// Refuses a value control `index` cannot take.
void check_control_value(const lr_param_def& def, int index, double value) {
  const auto bad = [&] {
    return UsageError("control " + std::to_string(index) +
                      ": value out of its range");
  };
  // Has to come before the ranges: NaN is neither below valid_min nor above valid_max, so a slider
  // would let it through.
  if (!std::isfinite(value)) throw bad();
  switch (def.type) {
    case LR_PARAM_TYPE_POPUP:
      // Popup items are numbered from 1: with 3 items, 1, 2 and 3 pass, while 0, 4 and 2.5 are
      // refused.
      if (value != std::floor(value) || value < 1 ||
          value > def.u.popup.num_items) {
        throw bad();
      }
      break;
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      if (value < def.u.slider.valid_min || value > def.u.slider.valid_max)
        throw bad();
      break;
    case LR_PARAM_TYPE_CHECKBOX:
      if (value != 0 && value != 1) throw bad();
      break;
    default:
      // Other types of control hold no value the page can set.
      throw bad();
  }
}

// How the page set the points, as the note says it.
std::string points_set_how(std::string_view by) {
  // An empty or unknown word ends as plain "set".
  return by == "typed"     ? "typed"
         : by == "dragged" ? "dragged"
         : by == "reset"   ? "reset to the effect's default"
         : by == "slider"  ? "set on the fine slider"
         : by == "keys"    ? "moved with the arrow keys"
                           : "set";
}

}  // namespace

ViewSession::ViewSession(const EffectModule& module, ViewSource source)
    : source_(std::move(source)), run_(module) {
  // Tested before front() below, and relied on later: frame_index_ starts on a frame that exists,
  // and set_frame() can subtract 1 from the size.
  if (source_.frames.empty()) throw UsageError("no frames to view");
  // Set before the starting values are read, since the host is asked for each one at this frame.
  settings_.frame = source_.frames.front().frame;
  // Footage until the user says otherwise, so that every channel can be
  // chosen.
  settings_.layer_3d = false;
  // The starting values are the ones the effect declared.
  const sim::Host& host = run_.host();
  const auto value = [&](int index) {
    return host.param_value_at(index, settings_.frame);
  };
  settings_.popup = static_cast<int>(value(LR_PARAM_CHANNEL));
  settings_.black = value(LR_PARAM_BLACK_POINT);
  settings_.white = value(LR_PARAM_WHITE_POINT);
  settings_.antialias = value(LR_PARAM_ANTI_ALIAS) != 0;
  settings_.clamp = value(LR_PARAM_CLAMP_OUTPUT) != 0;
  settings_.invert = value(LR_PARAM_INVERT) != 0;
  // A channel asked for at the start replaces the effect's default; 0 or less leaves the default.
  if (source_.start_popup > 0) settings_.popup = source_.start_popup;
  // An InputError from the first frame does not escape: it ends up in error_, and the session
  // still opens, ready for another frame or channel.
  apply();
}

// Gives the loaded frame, or null when it could not be loaded, with the reason in error_. While
// index, channel and mapping stay the same this only returns what is held, so the other methods
// call it freely.
const std::shared_ptr<const FrameInput>& ViewSession::frame() {
  if (loaded_index_ != frame_index_ || loaded_popup_ != settings_.popup ||
      reload_) {
    // All that came from the previous frame goes first, so a failed load cannot leave an old
    // image, histogram or error behind.
    frame_.reset();
    histogram_.reset();
    error_.clear();
    missing_pass_ = false;
    reload_ = false;
    // Worked out before loaded_popup_ is overwritten just below, after which the two would always
    // be equal.
    const bool new_channel = loaded_popup_ != settings_.popup;
    // Recorded before the load is tried, so a frame that fails is not read again on every call;
    // the next try comes with another index, another channel or reload_.
    loaded_index_ = frame_index_;
    loaded_popup_ = settings_.popup;
    const ChannelKind& kind = popup_kind(settings_.popup);
    FrameRequest request;
    request.shown = &kind;
    request.with_antialias = kind.channel_type == LR_CHANNEL_DEPTH;
    request.memory_limit = source_.memory_limit;
    request.other_bytes_per_pixel = other_bytes_per_pixel();
    // file_plane() reads these planes for a click's file values and for the histogram of a
    // converted pass.
    request.keep_file_planes = true;
    const FrameJob& job =
        source_.frames[static_cast<std::size_t>(frame_index_)];
    try {
      // Passes already in memory are mapped by their channel names; otherwise the names come from
      // the frame's own file, so the mapping can differ from frame to frame.
      mapping_ = source_.scene
                     ? map_passes(source_.scene->channel_names, source_.mapping,
                                  source_.label)
                     : map_passes(channel_set(read_exr_info(job.input)),
                                  source_.mapping, job.input);
      if (!mapping_.find(kind)) {
        // The layer as a host would hand it over without the channel: the
        // passes it has, of which the effect finds none it wants.
        missing_pass_ = true;
        request.with_antialias = false;
        request.shown = nullptr;
        for (const ChannelKind& other : popup_channel_kinds()) {
          if (mapping_.find(other)) {
            request.shown = &other;
            break;
          }
        }
        // Reached only when the file has none of the kinds in popup_channel_kinds(), so there is
        // no other pass to load in the channel's place.
        if (!request.shown) mapping_.require(kind, job.input);
      }
      frame_ = std::make_shared<const FrameInput>(
          source_.scene ? frame_from_mapped_passes(
                              *source_.scene, source_.label, mapping_, request)
                        : load_frame(job.input, source_.mapping, request));
    } catch (const InputError& e) {
      // frame_ was reset above and stays null, which is how callers learn of the failure.
      error_ = page_words(e.what());
    }
    if (frame_) {
      for (const std::string& w : frame_->warnings) messages().warning(w);
    }
    // The tool's own choice of points for a channel until the user sets
    // them; kept from frame to frame, so that frames compare. Made once the
    // effect has answered for the channel (it decides whether the
    // anti-aliased depth is read).
    points_due_ = frame_ && new_channel && !points_chosen_ && !missing_pass_;
  }
  return frame_;
}

// The file's own values for one channel, or null. A plane is given only if it matches the loaded
// frame in width and height and holds at least that many values, so callers may index it by y *
// width + x without a check of their own.
const std::vector<float>* ViewSession::file_plane(
    const std::string& name) const {
  const PassImage* planes = source_.scene
                                ? source_.scene.get()
                                : (frame_ ? &frame_->file_planes : nullptr);
  if (!planes) return nullptr;
  const auto found = planes->planes.find(name);
  if (found == planes->planes.end()) return nullptr;
  const std::size_t pixels = static_cast<std::size_t>(planes->width) *
                             static_cast<std::size_t>(planes->height);
  if (!frame_ || planes->width != frame_->width ||
      planes->height != frame_->height || found->second.size() < pixels) {
    return nullptr;
  }
  return &found->second;
}

RenderPlan ViewSession::plan() {
  // Built afresh on each call from the current settings. The anti-alias part also depends on
  // whether the effect has that control enabled, so for a new channel the effect must have run
  // first.
  EffectOptions options;
  // The anti-aliased depth, when the effect reads it.
  options.antialias = settings_.antialias.value_or(false) &&
                      run_.host().control_enabled(LR_PARAM_ANTI_ALIAS);
  options.id_colours = id_colours_;
  return RenderPlan::for_channel(options, popup_kind(settings_.popup),
                                 settings_.bits);
}

void ViewSession::choose_points(bool auto_range) {
  // Needs a loaded frame, since frame_ is dereferenced below. This only writes settings_ and the
  // notes: the caller runs apply() afterwards for the effect to see the points.
  RenderPlan shown = plan();
  // A range file's points for its channel, unless the user asks for this
  // frame's own range.
  const std::optional<RangeFile>& shot = source_.shot_points;
  // The file's points hold for one channel read one way: those taken from plain depth are not used
  // when the anti-aliased depth is shown.
  if (!auto_range && shot && shot->channel == shown.kind->name &&
      shot->antialias == shown.effect.antialias) {
    notes_.clear();
    if (shot->black) {
      settings_.black = *shot->black;
      settings_.white = *shot->white;
    }
    notes_.push_back(range_file_line(*shot) + ", from " +
                     source_.shot_points_path);
    return;
  }
  if (auto_range) shown.points.source = PointSource::kAutoRange;
  const auto range = shown.own_range(*frame_);
  notes_.clear();
  const std::string line =
      apply_points(shown.points, shown.ranged_name(*frame_), range, settings_);
  if (!line.empty()) notes_.push_back(page_words(line));
  // A range was wanted but the frame had no values to give one, so the note explains why the
  // points did not move.
  if (shown.auto_range() && !range) {
    notes_.push_back("no values in this frame's " +
                     std::string(shown.kind->name) +
                     " to take a range from; the points are as they were");
  }
}

void ViewSession::apply() {
  std::shared_ptr<const FrameInput> shown = frame();
  if (!shown) {
    // Without the frame the effect still answers for a layer without the
    // channel, as a host would ask it.
    auto none = std::make_shared<FrameInput>();
    // One pixel and no channels: enough of a layer for the effect to run on.
    none->width = 1;
    none->height = 1;
    shown = std::move(none);
  }
  try {
    warnings_ = greyed_out_warnings(run_.apply(shown, settings_));
    // The first run has let the effect enable or grey out its controls for the new channel, which
    // plan() needs to pick the right depth. The points are chosen after it, and a second run
    // applies them.
    if (points_due_) {
      // Cleared first, so that an error thrown below does not make the choice come round again on
      // the next apply().
      points_due_ = false;
      choose_points(false);
      warnings_ = greyed_out_warnings(run_.apply(shown, settings_));
    }
  } catch (const InputError& e) {
    error_ = e.what();
  }
}

ViewState ViewSession::state() {
  ViewState s;
  s.source = source_.label;
  const sim::Host& host = run_.host();
  // Starts at 1, the lowest index set_control() accepts.
  for (int i = 1; i < host.param_count(); ++i)
    s.controls.push_back(control_state(host, i, settings_.frame));
  s.bits = settings_.bits;
  s.layer_3d = settings_.layer_3d.value_or(false);
  s.frame_index = frame_index_;
  for (const FrameJob& job : source_.frames)
    s.frame_numbers.push_back(job.frame);
  if (const auto& f = frame()) {
    s.width = f->width;
    s.height = f->height;
  }
  s.channel = std::string(popup_kind(settings_.popup).name);
  s.id_colours = id_colours_;
  s.ids = popup_kind(settings_.popup).is_id;
  s.error = error_;
  s.warnings = warnings_;
  if (const auto& f = frame(); f && plan().ids_lost_at_8_bits(*f)) {
    s.warnings.push_back(
        "ID colours: " +
        ids_above_a_byte_note(source_.label, "a project depth of 16 bits"));
  }
  s.notes = notes_;
  // After an error mapping_ may still describe an earlier file, so passes, layers and views are
  // left out.
  if (!s.error.empty()) return s;
  for (const ChannelKind& kind : popup_channel_kinds())
    s.passes.push_back(mapping_.find(kind) != nullptr);
  const ChannelKind& kind = popup_kind(settings_.popup);
  // The same test as in plan(): depth is shown, the box is ticked and the effect has the control
  // enabled.
  const bool reads_antialiased = kind.channel_type == LR_CHANNEL_DEPTH &&
                                 settings_.antialias.value_or(false) &&
                                 host.control_enabled(LR_PARAM_ANTI_ALIAS);
  // A missing channel takes precedence; the anti-aliased depth is reported only when the channel
  // itself was found.
  if (missing_pass_) {
    s.missing = "pass";
  } else if (reads_antialiased && !mapping_.find(*find_channel_kind("dpaa"))) {
    s.missing = "antialiased-depth";
  }
  for (const LayerOffer& offer : mapping_.offers)
    s.layers.push_back(offer.name);
  s.layer = mapping_.layer.value_or("");
  s.views = mapping_.views;
  s.view = mapping_.view;
  if (const auto& f = frame(); f && f->facts) {
    s.data_window = f->facts->data_window;
    s.display_window = f->facts->display_window;
  }
  return s;
}

void ViewSession::set_control(int index, double value, std::string_view by) {
  sim::Host& host = run_.host();
  // Must precede the call of host.param(index) below, which needs a valid index.
  if (index < 1 || index >= host.param_count()) {
    throw UsageError("control " + std::to_string(index) + ": no such control");
  }
  check_control_value(host.param(index), index, value);
  switch (index) {
    case LR_PARAM_CHANNEL:
      settings_.popup = static_cast<int>(value);
      break;
    case LR_PARAM_BLACK_POINT:
      settings_.black = value;
      // From here on a change of channel no longer makes frame() ask for the tool's own points.
      points_chosen_ = true;
      break;
    case LR_PARAM_WHITE_POINT:
      settings_.white = value;
      points_chosen_ = true;
      break;
    case LR_PARAM_ANTI_ALIAS:
      settings_.antialias = value != 0;
      break;
    case LR_PARAM_CLAMP_OUTPUT:
      settings_.clamp = value != 0;
      break;
    case LR_PARAM_INVERT:
      settings_.invert = value != 0;
      break;
    default:
      throw UsageError("control " + std::to_string(index) +
                       ": value out of its range");
  }
  apply();
  // Written after apply(), so the note gives the values the host now holds. %g keeps six
  // significant digits: 0.123456789 reads 0.123457.
  if (index == LR_PARAM_BLACK_POINT || index == LR_PARAM_WHITE_POINT) {
    // What set the points now, in place of what set them before.
    const sim::Host& now = run_.host();
    const std::string how = points_set_how(by);
    char line[160];
    std::snprintf(line, sizeof line, "black %g, white %g: %s",
                  now.param_value_at(LR_PARAM_BLACK_POINT, settings_.frame),
                  now.param_value_at(LR_PARAM_WHITE_POINT, settings_.frame),
                  how.c_str());
    notes_ = {line};
  }
}

void ViewSession::set_bits(int bits) {
  if (bits != 8 && bits != 16 && bits != 32) {
    throw UsageError("depth " + std::to_string(bits) + ": not 8, 16 or 32");
  }
  settings_.bits = bits;
  apply();
}

void ViewSession::set_layer_3d(bool layer_3d) {
  settings_.layer_3d = layer_3d;
  apply();
}

void ViewSession::set_frame(int index) {
  // The negative test comes first, because the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= source_.frames.size()) {
    throw UsageError("frame index " + std::to_string(index) +
                     ": frames go by index from 0 to " +
                     std::to_string(source_.frames.size() - 1));
  }
  frame_index_ = index;
  // The index is a place in the list, the frame its own number: in a list of frames 1001 to 1003,
  // index 2 shows frame 1003.
  settings_.frame = source_.frames[static_cast<std::size_t>(index)].frame;
  apply();
}

void ViewSession::set_view_layer(const std::string& name) {
  const auto& offers = mapping_.offers;
  if (std::none_of(offers.begin(), offers.end(),
                   [&](const LayerOffer& o) { return o.name == name; })) {
    throw UsageError("layer " + name + ": not a view layer of this file");
  }
  source_.mapping.layer = name;
  // Neither the index nor the channel has changed, so without this frame() would go on giving the
  // old layer's frame.
  reload_ = true;
  apply();
}

void ViewSession::set_view(const std::string& name) {
  const auto& views = mapping_.views;
  if (std::find(views.begin(), views.end(), name) == views.end())
    throw UsageError("view " + name + ": not a view of this file");
  source_.mapping.view = name;
  // The layer chosen stays where the other view has it.
  if (source_.mapping.layer) {
    // A trial run: the mapping it returns is dropped, and only whether it throws matters. If the
    // chosen layer cannot be mapped in the new view, the choice is forgotten and the reload maps
    // without it.
    try {
      if (source_.scene) {
        map_passes(source_.scene->channel_names, source_.mapping,
                   source_.label);
      } else {
        const FrameJob& job =
            source_.frames[static_cast<std::size_t>(frame_index_)];
        map_passes(channel_set(read_exr_info(job.input)), source_.mapping,
                   job.input);
      }
    } catch (const InputError&) {
      source_.mapping.layer.reset();
    }
  }
  reload_ = true;
  apply();
}

void ViewSession::auto_range() {
  if (!frame()) throw InputError(error_);
  // The order matters: the points go into settings_, are then marked as chosen so that a later
  // channel keeps them, and only then reach the effect through apply().
  choose_points(true);
  points_chosen_ = true;
  apply();
}

void ViewSession::set_id_colours(bool on) {
  // No run of the effect is needed: plan() reads this flag when image() next draws and when
  // state() looks for lost IDs.
  id_colours_ = on;
}

DisplayImage ViewSession::image() {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  DisplayImage out;
  const RenderPlan drawn = plan();
  // `out` is filled from inside the two callbacks: the effect renders, the plan finishes the
  // picture, ID colours included, and the result is converted for display. The warnings become
  // those of this render, so a later state() reports them.
  warnings_ = greyed_out_warnings(
      run_.render_into(shown, settings_, [&](const RenderedImage& im) {
        drawn.finish(im, [&](const RenderedImage& coloured) {
          out = display_image(coloured);
        });
      }));
  return out;
}

ViewReadout ViewSession::click(int x, int y) {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  // Checked before anything is read, since the index into the file's planes is computed from x and
  // y.
  if (x < 0 || y < 0 || x >= shown->width || y >= shown->height) {
    throw UsageError("pixel " + std::to_string(x) + "," + std::to_string(y) +
                     ": outside the layer");
  }
  const Readout r = run_.probe(shown, settings_, x, y, Window::kLayer);
  ViewReadout out;
  out.first = r.first;
  out.second = r.second;
  const ChannelKind& kind = popup_kind(settings_.popup);
  const ChannelData* aa = shown->find(LR_CHANNEL_DEPTH_AA);
  // Besides the box and the control, the frame must really hold the anti-aliased depth; otherwise
  // the plain depth is read out.
  const bool antialiased = kind.channel_type == LR_CHANNEL_DEPTH &&
                           settings_.antialias.value_or(false) && aa &&
                           run_.host().control_enabled(LR_PARAM_ANTI_ALIAS);
  const ChannelData* data = antialiased ? aa : shown->find(kind.channel_type);
  if (data) {
    out.raw = std::string(antialiased ? "dpaa" : kind.name) + " " +
              element_text(*data, x, y);
  }
  const MappedPass* pass =
      data ? mapping_.find(antialiased ? *find_channel_kind("dpaa") : kind)
           : nullptr;
  if (pass) {
    // Straight float passes hold the file's values as they are.
    const std::vector<double> handed = element_values(*data, x, y);
    // Rows follow one another: in a layer 100 wide, x 3 and y 2 give 203.
    const std::size_t i = static_cast<std::size_t>(y) * shown->width + x;
    // One source channel for each component, each taken from the file's plane if there is one,
    // else from the value handed to the host when that is a float.
    for (std::size_t c = 0; c < pass->sources.size(); ++c) {
      double v = 0;
      if (const std::vector<float>* plane = file_plane(pass->sources[c])) {
        v = (*plane)[i];
      } else if (data->data_type == LR_DATA_FLOAT32 && c < handed.size()) {
        v = handed[c];
      } else {
        // If one component has no file value the whole text is dropped, so a partial reading is
        // never shown.
        out.file.clear();
        break;
      }
      char text[32];
      // Nine significant digits are enough to tell any two floats apart, so 0.1 held as a float
      // reads 0.100000001.
      std::snprintf(text, sizeof text, "%.9g", v);
      out.file += (c ? ", " : "") + pass->sources[c] + " " + text;
    }
  }
  return out;
}

Histogram ViewSession::histogram() {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  // Kept until frame() loads again: the counts depend on the frame and channel, not on the points,
  // the depth or the clamp.
  if (!histogram_) {
    Histogram h;
    const ChannelKind& kind = popup_kind(settings_.popup);
    const ChannelData* data = shown->find(kind.channel_type);
    // A pass converted on its way to the host: over the file's values.
    std::vector<const std::vector<float>*> planes;
    if (const MappedPass* pass = data ? mapping_.find(kind) : nullptr;
        pass && data->data_type != LR_DATA_FLOAT32) {
      for (const std::string& name : pass->sources) {
        if (const std::vector<float>* plane = file_plane(name))
          planes.push_back(plane);
      }
      // All sources or none: with one plane missing, the histogram falls back to the values the
      // host was handed.
      if (planes.size() != pass->sources.size()) planes.clear();
    }
    if (!planes.empty()) {
      const auto extent = float_extent(planes);
      if (extent) {
        h.low = extent->first;
        h.high = extent->second;
        h.counts = float_histogram(planes, h.low, h.high, kHistogramBins);
      }
    } else if (const auto extent = data ? value_extent(*data) : std::nullopt) {
      h.low = extent->first;
      h.high = extent->second;
      h.counts = value_histogram(*data, h.low, h.high, kHistogramBins);
    }
    // Stored even when no finite value was found, so an empty result is not worked out again on
    // each request.
    histogram_ = std::move(h);
  }
  return *histogram_;
}

}  // namespace lumenrake::cli

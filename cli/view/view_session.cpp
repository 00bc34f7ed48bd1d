#include "view/view_session.h"

#include <cmath>
#include <cstring>

#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "passes/id_colours.h"
#include "passes/memory_estimate.h"
#include "session/black_white_points.h"
#include "session/effect_settings.h"
#include "sim/host.h"
#include "view/view_values.h"

namespace lumenrake::cli {

namespace {

constexpr int kHistogramBins = 256;
// Per layer pixel, besides the channels read: the host's copy of the
// channels (at most 16 bytes: normals and the anti-aliased depth), its input
// and output worlds at 32 bits, the display image (8-bit RGBA).
std::uint64_t other_bytes_per_pixel() {
  HostHolds holds;
  holds.bits = 32;
  holds.channel_copies = 16;
  holds.kept_images = 4;
  return bytes_per_pixel(holds);
}

const ChannelKind& kind_for_popup(int popup) {
  const ChannelKind* kind = find_popup_kind(popup);
  return kind ? *kind : popup_channel_kinds().front();
}

std::vector<std::string> split_items(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace

ViewSession::ViewSession(const EffectModule& module, ViewSource source)
    : source_(std::move(source)), run_(module) {
  if (source_.frames.empty()) throw UsageError("no frames to view");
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
  if (source_.start_popup > 0) settings_.popup = source_.start_popup;
  apply();
}

const std::shared_ptr<const FrameInput>& ViewSession::frame() {
  if (loaded_index_ != frame_index_ || loaded_popup_ != settings_.popup) {
    frame_.reset();
    histogram_.reset();
    error_.clear();
    const bool new_channel = loaded_popup_ != settings_.popup;
    loaded_index_ = frame_index_;
    loaded_popup_ = settings_.popup;
    const ChannelKind& kind = kind_for_popup(settings_.popup);
    FrameRequest request;
    request.shown = &kind;
    request.with_antialias = kind.channel_type == LR_CHANNEL_DEPTH;
    request.memory_limit = source_.memory_limit;
    request.other_bytes_per_pixel = other_bytes_per_pixel();
    const FrameJob& job =
        source_.frames[static_cast<std::size_t>(frame_index_)];
    try {
      frame_ = std::make_shared<const FrameInput>(
          source_.scene ? frame_from_passes(*source_.scene, source_.label,
                                            source_.mapping, request)
                        : load_frame(job.input, source_.mapping, request));
    } catch (const InputError& e) {
      error_ = e.what();
    }
    if (frame_) {
      for (const std::string& w : frame_->warnings) messages().warning(w);
    }
    // The tool's own choice of points for a channel until the user sets
    // them; kept from frame to frame, so that frames compare. Made once the
    // effect has answered for the channel (it decides whether the
    // anti-aliased depth is read).
    points_due_ = frame_ && new_channel && !points_chosen_;
  }
  return frame_;
}

RenderPlan ViewSession::plan() {
  EffectOptions options;
  // The anti-aliased depth, when the effect reads it.
  options.antialias = settings_.antialias.value_or(false) &&
                      run_.host().control_enabled(LR_PARAM_ANTI_ALIAS);
  options.id_colours = id_colours_;
  return RenderPlan::for_channel(options, kind_for_popup(settings_.popup),
                                 settings_.bits);
}

void ViewSession::choose_points(bool auto_range) {
  RenderPlan shown = plan();
  // A range file's points for its channel, unless the user asks for this
  // frame's own range.
  const std::optional<RangeFile>& shot = source_.shot_points;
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
  if (!line.empty()) notes_.push_back(line);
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
    none->width = 1;
    none->height = 1;
    shown = std::move(none);
  }
  try {
    warnings_ = run_.apply(shown, settings_);
    if (points_due_) {
      points_due_ = false;
      choose_points(false);
      warnings_ = run_.apply(shown, settings_);
    }
  } catch (const InputError& e) {
    error_ = e.what();
  }
}

ViewState ViewSession::state() {
  ViewState s;
  s.source = source_.label;
  const sim::Host& host = run_.host();
  for (int i = 1; i < host.param_count(); ++i) {
    const lr_param_def& def = host.param(i);
    ControlState c;
    c.index = i;
    c.type = def.type;
    c.name.assign(def.name, strnlen(def.name, sizeof def.name));
    c.enabled = host.control_enabled(i);
    c.value = host.param_value_at(i, settings_.frame);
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
    s.controls.push_back(std::move(c));
  }
  s.bits = settings_.bits;
  s.layer_3d = settings_.layer_3d.value_or(false);
  s.frame_index = frame_index_;
  for (const FrameJob& job : source_.frames)
    s.frame_numbers.push_back(job.frame);
  if (const auto& f = frame()) {
    s.width = f->width;
    s.height = f->height;
  }
  s.channel = std::string(kind_for_popup(settings_.popup).name);
  s.id_colours = id_colours_;
  s.ids = kind_for_popup(settings_.popup).is_id;
  s.error = error_;
  s.warnings = warnings_;
  if (const auto& f = frame(); f && plan().ids_lost_at_8_bits(*f)) {
    s.warnings.push_back(
        "ID colours: " +
        ids_above_a_byte_note(source_.label, "a project depth of 16 bits"));
  }
  s.notes = notes_;
  return s;
}

void ViewSession::set_control(int index, double value) {
  sim::Host& host = run_.host();
  if (index < 1 || index >= host.param_count()) {
    throw UsageError("control " + std::to_string(index) + ": no such control");
  }
  const lr_param_def& def = host.param(index);
  const auto bad = [&] {
    return UsageError("control " + std::to_string(index) +
                      ": value out of its range");
  };
  if (!std::isfinite(value)) throw bad();
  switch (def.type) {
    case LR_PARAM_TYPE_POPUP:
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
      throw bad();
  }
  switch (index) {
    case LR_PARAM_CHANNEL:
      settings_.popup = static_cast<int>(value);
      break;
    case LR_PARAM_BLACK_POINT:
      settings_.black = value;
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
      throw bad();
  }
  apply();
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
  if (index < 0 || static_cast<std::size_t>(index) >= source_.frames.size()) {
    throw UsageError("frame index " + std::to_string(index) +
                     ": frames go by index from 0 to " +
                     std::to_string(source_.frames.size() - 1));
  }
  frame_index_ = index;
  settings_.frame = source_.frames[static_cast<std::size_t>(index)].frame;
  apply();
}

void ViewSession::auto_range() {
  if (!frame()) throw InputError(error_);
  choose_points(true);
  points_chosen_ = true;
  apply();
}

void ViewSession::set_id_colours(bool on) {
  id_colours_ = on;
}

DisplayImage ViewSession::image() {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  DisplayImage out;
  const RenderPlan drawn = plan();
  warnings_ = run_.render_into(shown, settings_, [&](const RenderedImage& im) {
    drawn.finish(im, [&](const RenderedImage& coloured) {
      out = display_image(coloured);
    });
  });
  return out;
}

ViewReadout ViewSession::click(int x, int y) {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  if (x < 0 || y < 0 || x >= shown->width || y >= shown->height) {
    throw UsageError("pixel " + std::to_string(x) + "," + std::to_string(y) +
                     ": outside the layer");
  }
  const Readout r = run_.probe(shown, settings_, x, y, Window::kLayer);
  ViewReadout out;
  out.first = r.first;
  out.second = r.second;
  const ChannelKind& kind = kind_for_popup(settings_.popup);
  const ChannelData* aa = shown->find(LR_CHANNEL_DEPTH_AA);
  const bool antialiased = kind.channel_type == LR_CHANNEL_DEPTH &&
                           settings_.antialias.value_or(false) && aa &&
                           run_.host().control_enabled(LR_PARAM_ANTI_ALIAS);
  const ChannelData* data = antialiased ? aa : shown->find(kind.channel_type);
  if (data) {
    out.raw = std::string(antialiased ? "dpaa" : kind.name) + " " +
              element_text(*data, x, y);
  }
  return out;
}

Histogram ViewSession::histogram() {
  const auto& shown = frame();
  if (!shown) throw InputError(error_);
  if (!histogram_) {
    Histogram h;
    const ChannelData* data =
        shown->find(kind_for_popup(settings_.popup).channel_type);
    if (const auto extent = data ? value_extent(*data) : std::nullopt) {
      h.low = extent->first;
      h.high = extent->second;
      h.counts = value_histogram(*data, h.low, h.high, kHistogramBins);
    }
    histogram_ = std::move(h);
  }
  return *histogram_;
}

}  // namespace lumenrake::cli

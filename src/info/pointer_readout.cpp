#include "info/pointer_readout.h"

#include "channel/channel_table.h"
#include "channel/chunk_checkout.h"
#include "channel/chunk_sampler.h"
#include "core/dictionary.h"
#include "core/first_error.h"
#include "core/messages.h"
#include "core/suite_holder.h"
#include "core/text_fit.h"
#include "info/readout_position.h"
#include "info/readout_text.h"

namespace lumenrake {
namespace {

using readout::Line;

// Clears the click data's four words and byte and the event out flags when
// the readout ends, by whatever way.
class EventReset {
 public:
  explicit EventReset(lr_event_extra* event) : event_(event) {}
  ~EventReset() {
    for (auto& word : event_->u.click.continue_refcon) word = 0;
    event_->u.click.send_drag = 0;
    event_->out_flags = 0;
  }
  EventReset(const EventReset&) = delete;
  EventReset& operator=(const EventReset&) = delete;

 private:
  lr_event_extra* event_;
};

struct PixelPoint {
  std::int32_t x, y;
};

// The pointer in input layer pixels at full resolution, and whether it could
// be carried through the host's conversions at all.
struct LayerPoint {
  PixelPoint pixel;
  bool converted;
};

LayerPoint layer_point(const lr_in_data* in, lr_event_extra* event,
                       std::uint32_t kind) {
  const lr_click_event& click = event->u.click;
  std::optional<lr_fixed_point> fixed = readout::to_fixed(click.x, click.y);
  if (!fixed) {
    // Too far out for 16.16: nothing to hand the host, no sample to read.
    return {{click.x, click.y}, false};
  }
  lr_fixed_point point = *fixed;
  const lr_event_callbacks& cb = event->callbacks;
  // Neither conversion's code is examined: the point as left is used.
  cb.window_to_source(cb.refcon, event->context, &point);
  if (kind == LR_WINDOW_COMP) {
    cb.comp_to_layer(cb.refcon, event->context, in->current_time,
                     in->time_scale, &point);
  }
  return {{readout::fixed_to_pixel(point.x), readout::fixed_to_pixel(point.y)},
          true};
}

// The chunk pixel under the pointer, when there is one to read.
std::optional<PixelPoint> chunk_position(const lr_in_data* in,
                                         const LayerPoint& layer) {
  if (!layer.converted) return std::nullopt;
  auto cx = readout::chunk_coordinate(in->downsample_x, layer.pixel.x);
  auto cy = readout::chunk_coordinate(in->downsample_y, layer.pixel.y);
  if (!cx || !cy) return std::nullopt;
  return PixelPoint{*cx, *cy};
}

// The anti-alias checkbox plays no part: the readout never reads 'DPAA'.
std::uint32_t readout_channel_type(lr_param_list params) {
  std::int32_t popup = 0;
  if (params != nullptr && params[LR_PARAM_CHANNEL] != nullptr) {
    popup = params[LR_PARAM_CHANNEL]->u.popup.value;
  }
  const ChannelDescriptor* channel = channel_for_popup(popup);
  return channel != nullptr ? channel->channel_type : LR_CHANNEL_DEPTH;
}

void channel_not_available(const lr_in_data* in, Line& line) {
  readout::copy_line(line, dictionary_string(in, Str::ChannelNotAvailable));
}

// Finds the channel, checks it out, writes the second line from the element
// under the pointer and checks it back in.
lr_err read_channel(const lr_in_data* in, lr_out_data* out,
                    const lr_channel_suite& suite, std::uint32_t channel_type,
                    const std::optional<PixelPoint>& position, Line& line) {
  ChunkCheckout checkout(in, out, suite, channel_type);
  FirstError result(checkout.code());
  if (result.ok() && !checkout.found()) {
    channel_not_available(in, line);
  } else if (const lr_channel_chunk* chunk = checkout.chunk()) {
    // The chunk pixel is addressed directly: a layer origin of (0, 0).
    const ChunkSampler sampler(*chunk, checkout.channel(), 0, 0);
    const std::byte* element =
        position ? sampler.at(position->x, position->y) : nullptr;
    if (element != nullptr) {
      readout::format_value(in, checkout.channel(), element, line);
    } else {
      channel_not_available(in, line);
    }
  }
  result.keep(checkout.checkin());
  return result.code();
}

// Hands both lines to the info panel through the Adv App suite.
lr_err show_lines(const lr_in_data* in, lr_out_data* out,
                  const char* suite_message, const Line& line1,
                  const Line& line2) {
  SuiteHolder<lr_adv_app_suite> app(in, out, LR_ADV_APP_SUITE,
                                    LR_ADV_APP_SUITE_VERSION, OnFailure::Report,
                                    {suite_message, suite_message});
  if (!app.require(&lr_adv_app_suite::info_draw_text)) return app.code();
  FirstError result(app->info_draw_text(line1, line2));
  result.keep(app.release());
  return result.code();
}

}  // namespace

std::optional<std::uint32_t> window_kind(const lr_event_extra* event) {
  if (event->context == nullptr || *event->context == nullptr) {
    return std::nullopt;
  }
  return (*event->context)->window_kind;
}

lr_err pointer_readout(lr_in_data* in, lr_out_data* out, lr_param_list params,
                       lr_event_extra* event) {
  EventReset reset(event);
  Line line1 = {};
  Line line2 = {};

  LayerPoint layer =
      layer_point(in, event, window_kind(event).value_or(LR_WINDOW_LAYER));
  format_bounded(line1, sizeof line1,
                 dictionary_format(in, Str::LayerCoordinates),
                 int(layer.pixel.x), int(layer.pixel.y));
  std::optional<PixelPoint> position = chunk_position(in, layer);
  std::uint32_t channel_type = readout_channel_type(params);

  const char* suite_message =
      dictionary_format(in, Str::CannotAcquireMultiChannel);
  FirstError result;
  {
    // The readout shows one text for a failed acquire and release alike.
    ChannelSuite channels(in, out, {suite_message, suite_message});
    if (!channels.ok()) return channels.code();
    result.keep(
        read_channel(in, out, *channels, channel_type, position, line2));
    result.keep(channels.release());
  }
  // Only a readout that went through shows anything.
  if (result.ok())
    result.keep(show_lines(in, out, suite_message, line1, line2));
  return result.code();
}

}  // namespace lumenrake

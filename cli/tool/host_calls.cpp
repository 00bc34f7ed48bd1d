/*
 * Acts as the host towards the effect for rendering and clicking. smart_pair, render_command and
 * click each send commands through sim::Host, and the effect calls back into the functions here
 * while a command runs. The two sides share a CheckoutState kept in the host: the worlds lent for
 * a smart render, and the info-panel text a click brings back. Callbacks find their host through
 * the effect reference, the refcon or the current host, depending on what their signature carries.
 */
#include "host_calls.h"

#include <cmath>

#include "sim/ledger.h"

namespace lumenrake::cli::host_calls {

namespace {

// What the layer checkout callbacks hand out during one command.
struct CheckoutState {
  // Borrowed from the caller of smart_pair and set only while it runs.
  sim::PixelWorld* input = nullptr;
  sim::PixelWorld* output = nullptr;
  bool layer_checked_out = false;
  InfoLines lines;
};

CheckoutState& state_of(sim::Host& host) {
  return host.state<CheckoutState>();
}

// Lends parameter 0, the input layer, and refuses other indexes as a host violation. The whole
// layer is offered whatever area was requested, and no pixels are handed over yet. A planned fault
// returns before any state changes.
extern "C" lr_err cli_checkout_layer(lr_effect_ref ref, int32_t index,
                                     int32_t checkout_id,
                                     const lr_render_request* request,
                                     int32_t time, int32_t, uint32_t,
                                     lr_checkout_result* out) {
  sim::Host& host = sim::Host::from_ref(ref);
  sim::CallOutcome c =
      host.enter("checkout_layer", sim::ledger_args(index, checkout_id, time));
  if (c.fail_now()) return c.code;
  CheckoutState& s = state_of(host);
  if (index != 0 || request == nullptr || out == nullptr ||
      s.input == nullptr) {
    host.violation("layer checkout of something other than the input layer");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  const lr_rect whole{0, 0, s.input->width(), s.input->height()};
  out->result_rect = whole;
  out->max_result_rect = whole;
  out->pass_through = 0;
  s.layer_checked_out = true;
  return c.code;
}

extern "C" lr_err cli_checkout_layer_pixels(lr_effect_ref ref,
                                            int32_t checkout_id,
                                            lr_world** out) {
  sim::Host& host = sim::Host::from_ref(ref);
  sim::CallOutcome c =
      host.enter("checkout_layer_pixels", sim::ledger_args(checkout_id));
  if (c.fail_now()) return c.code;
  // The input is given only for checkout id 0 and only after the layer checkout of the same
  // smart_pair; otherwise the effect gets a null world, not an error.
  CheckoutState& s = state_of(host);
  if (out == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
  *out = checkout_id == 0 && s.layer_checked_out ? s.input->world() : nullptr;
  return c.code;
}

extern "C" lr_err cli_checkin_layer_pixels(lr_effect_ref ref,
                                           int32_t checkout_id) {
  sim::Host& host = sim::Host::from_ref(ref);
  return host.enter("checkin_layer_pixels", sim::ledger_args(checkout_id)).code;
}

extern "C" lr_err cli_checkout_output(lr_effect_ref ref, lr_world** out) {
  sim::Host& host = sim::Host::from_ref(ref);
  sim::CallOutcome c = host.enter("checkout_output");
  if (c.fail_now()) return c.code;
  if (out == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
  *out = state_of(host).output->world();
  return c.code;
}

const lr_pre_render_callbacks kPreRenderCallbacks{&cli_checkout_layer};
const lr_smart_render_callbacks kSmartRenderCallbacks{
    &cli_checkout_layer_pixels, &cli_checkin_layer_pixels,
    &cli_checkout_output};

// The window shows its source at the project's zoom and offset; the layer
// sits in the composition at the project's layer position.
extern "C" lr_err cli_window_to_source(void* refcon, lr_context_handle,
                                       lr_fixed_point* point) {
  sim::Host& host = *static_cast<sim::Host*>(refcon);
  host.enter("window_to_source");
  const sim::View& v = host.project().view;
  // Undoes the zoom and offset that click applied, in fixed point where 65536 is one pixel: with
  // zoom 2 and offset 5, window x 225 becomes (225 - 5) / 2 = 110. The zoom must not be zero.
  point->x = static_cast<int32_t>(
      std::lround((point->x - v.offset_x * 65536.0) / v.zoom));
  point->y = static_cast<int32_t>(
      std::lround((point->y - v.offset_y * 65536.0) / v.zoom));
  return LR_ERR_NONE;
}

// Moves a composition point into the layer by taking off the layer's position at the given time:
// with the layer at x 100, composition x 110 is layer x 10. Positions are scaled before rounding,
// so half a pixel survives as 32768.
extern "C" lr_err cli_comp_to_layer(void* refcon, lr_context_handle,
                                    int32_t time, uint32_t,
                                    lr_fixed_point* point) {
  sim::Host& host = *static_cast<sim::Host*>(refcon);
  host.enter("comp_to_layer", sim::ledger_args(time));
  const sim::CompPlacement& at = host.project().layer_position_for(time);
  point->x -= static_cast<int32_t>(std::lround(at.x * 65536.0));
  point->y -= static_cast<int32_t>(std::lround(at.y * 65536.0));
  return LR_ERR_NONE;
}

// The signature carries no reference to a host, so the current one is used. A null line counts as
// empty, and shown tells empty text from no text at all.
extern "C" lr_err cli_info_draw_text(const char* first, const char* second) {
  sim::Host& host = sim::Host::current_or_die("info-panel text");
  sim::CallOutcome c = host.enter("info_draw_text");
  if (c.fail_now()) return c.code;
  InfoLines& lines = state_of(host).lines;
  lines.shown = true;
  lines.first = first ? first : "";
  lines.second = second ? second : "";
  return c.code;
}

// Value-initialised, so the suite's other entries are null or zero and only the text call is
// provided.
const lr_adv_app_suite kInfoPanel = [] {
  lr_adv_app_suite s{};
  s.info_draw_text = &cli_info_draw_text;
  return s;
}();

lr_render_request whole_request(const sim::PixelWorld& world) {
  lr_render_request r{};
  r.rect = {0, 0, world.width(), world.height()};
  r.channel_mask = 0xF;
  return r;
}

}  // namespace

// Sends pre-render and, only if that succeeds, the smart render, both asking for the whole output.
// The state is cleared before, so that no earlier checkout counts, and after, so that no pointer
// to the caller's worlds remains.
lr_err smart_pair(sim::Host& host, sim::PixelWorld& input,
                  sim::PixelWorld& output, int bits) {
  CheckoutState& s = state_of(host);
  s = {};
  s.input = &input;
  s.output = &output;
  lr_pre_render_input pre_in{};
  pre_in.request = whole_request(output);
  lr_pre_render_output pre_out{};
  lr_pre_render_extra pre{&pre_in, &pre_out, &kPreRenderCallbacks};
  lr_err err = host.send(LR_CMD_SMART_PRE_RENDER, nullptr, &pre);
  if (err == LR_ERR_NONE) {
    lr_smart_render_input smart_in{};
    smart_in.request = whole_request(output);
    smart_in.bit_depth = static_cast<int16_t>(bits);
    lr_smart_render_extra smart{&smart_in, &kSmartRenderCallbacks};
    err = host.send(LR_CMD_SMART_RENDER, nullptr, &smart);
  }
  s = {};
  return err;
}

lr_err render_command(sim::Host& host, sim::PixelWorld& input,
                      sim::PixelWorld& output) {
  // The older command takes its input from parameter record 0 instead of a checkout. The record is
  // emptied again afterwards because the world belongs to the caller.
  host.param_record(0).u.layer = *input.world();
  const lr_err err = host.send(LR_CMD_RENDER, output.world());
  host.param_record(0).u.layer = lr_world{};
  return err;
}

// Sends a click on layer pixel (x, y) by working out the window position the effect would have to
// map back. With the layer at x 100, zoom 2 and offset 5, layer x 10 becomes (10 + 100) * 2 + 5 =
// 225, and the two mapping callbacks lead from there to 10 again. The window kind set here stays
// in the project after the call.
lr_err click(sim::Host& host, std::int32_t x, std::int32_t y,
             std::uint32_t window_kind, InfoLines& lines) {
  sim::Project& p = host.project();
  p.window_kind = window_kind;
  // The window pixel over layer pixel (x, y), through the layer's place in
  // the composition when the window shows the composition.
  double sx = x, sy = y;
  if (window_kind == LR_WINDOW_COMP) {
    const sim::CompPlacement& at = p.layer_position_for(p.current_time);
    sx += at.x;
    sy += at.y;
  }
  // The event holds only pointers to these locals, so they must live until send returns.
  lr_window_context window{1, window_kind};
  lr_window_context* window_ptr = &window;
  lr_event_extra event{};
  event.context = &window_ptr;
  event.event_type = LR_EVENT_CLICK;
  event.u.click.x =
      static_cast<int32_t>(std::lround(sx * p.view.zoom + p.view.offset_x));
  event.u.click.y =
      static_cast<int32_t>(std::lround(sy * p.view.zoom + p.view.offset_y));
  event.u.click.num_clicks = 1;
  event.callbacks.refcon = &host;
  event.callbacks.comp_to_layer = &cli_comp_to_layer;
  event.callbacks.window_to_source = &cli_window_to_source;
  CheckoutState& s = state_of(host);
  // Cleared so that text from an earlier click is not taken for this one's answer. The lines are
  // handed to the caller even when the command fails.
  s.lines = {};
  const lr_err err = host.send(LR_CMD_EVENT, nullptr, &event);
  lines = s.lines;
  return err;
}

// Can be called again on the same host, as a suite already on offer is left alone. The host is
// given the address of kInfoPanel, which lasts as long as the program.
void offer_info_panel(sim::Host& host) {
  if (!host.suites().offers(LR_ADV_APP_SUITE, LR_ADV_APP_SUITE_VERSION)) {
    host.suites().add(LR_ADV_APP_SUITE, LR_ADV_APP_SUITE_VERSION, &kInfoPanel);
  }
}

}  // namespace lumenrake::cli::host_calls

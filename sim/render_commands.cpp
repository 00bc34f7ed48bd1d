/*
 * Sends the render commands to the effect and serves the callbacks it makes while they run.
 * RenderState, one per host, links the two sides: the pre-render fills `kept` with layer
 * checkouts, and the smart render's pixel checkouts are accepted only for identifiers found there.
 * Worlds come from the caller or are made fresh, and fresh ones last until the next render. A
 * smart render therefore needs a pre-render before it if the effect is to check out input pixels.
 */
#include "sim/render_commands.h"
#include "sim/call_names.h"

#include <cmath>
#include <map>

#include "sim/host_state.h"

namespace lumenrake::sim {
namespace {

// Lives as long as the host's state, so `kept` carries over from the pre-render command to the
// smart render that follows.
struct RenderState {
  LayerCheckoutOptions options;
  // Layer checkouts of the last smart pre-render, by checkout identifier.
  std::map<std::int32_t, LayerCheckout> kept;
  // Holds failed checkouts too, while `kept` holds only those that gave a result.
  std::vector<LayerCheckout> calls;  // of the pre-render running now
  // The worlds of the smart render running now.
  PixelWorld* input = nullptr;
  // Null outside a smart render; the callbacks then hand out a null world.
  PixelWorld* output = nullptr;
  // Fresh worlds of the last render, released at the next one.
  std::vector<PixelWorld*> fresh;
};

RenderState& render_state(Host& host) {
  return host.state<RenderState>();
}

// Rounds down, so 101 at 1/2 gives 50. A zero denominator leaves the size as it is. Clamping to
// 0..1000000000 comes before the cast, since converting an out-of-range double to an integer is
// undefined.
std::int32_t scaled(std::int32_t size, const Ratio& r) {
  if (r.den == 0) return size;
  const double v = std::floor(double(size) * r.num / double(r.den));
  return v < 0 ? 0 : v > 1e9 ? 1000000000 : std::int32_t(v);
}

extern "C" lr_err sim_checkout_layer(lr_effect_ref ref, int32_t index,
                                     int32_t checkout_id,
                                     const lr_render_request* request,
                                     int32_t time, int32_t time_step,
                                     uint32_t time_scale,
                                     lr_checkout_result* out_result) {
  Host& host = Host::from_ref(ref);
  std::string args = ledger_args(index, checkout_id);
  if (request != nullptr) {
    args.append(" ").append(ledger_args(request->rect.left, request->rect.top,
                                        request->rect.right,
                                        request->rect.bottom));
  }
  CallOutcome c = host.enter(call::kCheckoutLayer, std::move(args));
  RenderState& s = render_state(host);
  // Recorded before any failure can return, so the test sees each checkout that came with a
  // request, whatever its outcome.
  if (request != nullptr) {
    s.calls.push_back(
        {index, checkout_id, *request, time, time_step, time_scale});
  }
  if (c.fail_now()) return c.code;
  if (request == nullptr || out_result == nullptr) {
    host.violation("checkout_layer without a request or a result record");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // Only a violation: the call goes on and answers as it would for parameter 0.
  if (index != 0) {
    host.violation("checkout_layer of parameter " + std::to_string(index) +
                   ", which is not a layer");
  }
  *out_result = lr_checkout_result{};
  // The effect gets a zeroed result and the identifier is not kept, so checking out its pixels
  // later is a violation.
  if (c.null_out()) return c.code;
  // The layer is reported as covering exactly the requested rectangle, which is not clipped to the
  // layer's size.
  out_result->result_rect = request->rect;
  out_result->max_result_rect = request->rect;
  out_result->pass_through = s.options.pass_through;
  // The last entry of `calls` is this call's own, as the request is known to be non-null here.
  // Using an identifier twice keeps the later checkout.
  s.kept[checkout_id] = s.calls.back();
  return c.code;
}

extern "C" lr_err sim_checkout_layer_pixels(lr_effect_ref ref,
                                            int32_t checkout_id,
                                            lr_world** out_world) {
  Host& host = Host::from_ref(ref);
  CallOutcome c =
      host.enter(call::kCheckoutLayerPixels, ledger_args(checkout_id));
  if (c.fail_now()) return c.code;
  if (out_world == nullptr) {
    host.violation("checkout_layer_pixels with no place for the world");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  *out_world = nullptr;
  if (c.null_out()) return c.code;
  RenderState& s = render_state(host);
  // `kept` is emptied at the start of each pre-render, so identifiers from an earlier one are
  // refused here.
  if (s.kept.find(checkout_id) == s.kept.end()) {
    host.violation("checkout_layer_pixels of checkout " +
                   std::to_string(checkout_id) +
                   ", which smart pre-render did not check out");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // Without an input world the effect sees a null world together with the ordinary return code,
  // not an error.
  if (host.project().input_world_present && s.input != nullptr) {
    *out_world = s.input->world();
  }
  return c.code;
}

// Enters the call with the host and returns its code; the identifier stays in `kept`, so its
// pixels can be checked out again.
extern "C" lr_err sim_checkin_layer_pixels(lr_effect_ref ref,
                                           int32_t checkout_id) {
  Host& host = Host::from_ref(ref);
  CallOutcome c =
      host.enter(call::kCheckinLayerPixels, ledger_args(checkout_id));
  return c.code;
}

extern "C" lr_err sim_checkout_output(lr_effect_ref ref, lr_world** out_world) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(call::kCheckoutOutput);
  if (c.fail_now()) return c.code;
  if (out_world == nullptr) {
    host.violation("checkout_output with no place for the world");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // The same world comes back however often the effect asks during one smart render.
  PixelWorld* output = render_state(host).output;
  *out_world = c.null_out() || output == nullptr ? nullptr : output->world();
  return c.code;
}

const lr_pre_render_callbacks kPreRenderCallbacks = {&sim_checkout_layer};
const lr_smart_render_callbacks kSmartRenderCallbacks = {
    &sim_checkout_layer_pixels, &sim_checkin_layer_pixels,
    &sim_checkout_output};

// Picks the depth of fresh worlds only: 16 and 32 stay, and any other value gives 8. The effect is
// still told the depth the caller passed.
int command_depth(int bit_depth) {
  return bit_depth == 16 || bit_depth == 32 ? bit_depth : 8;
}

// The output and input worlds of one render: the caller's, or fresh ones
// (the fresh ones of the render before are given up first).
struct Worlds {
  PixelWorld* output;
  PixelWorld* input;
};

// `depth` and options.layout apply to fresh worlds only, and the layout just to the output; a
// fresh input has the default layout. Both fresh worlds take the downsampled layer size.
Worlds worlds_for(Host& host, int depth, const RenderOptions& options) {
  RenderState& s = render_state(host);
  // Only worlds made here are in `fresh`, so a caller's own world is never released. The output
  // pointer in an earlier RenderResult goes stale at this point if that world was fresh.
  for (PixelWorld* w : s.fresh) host.release_world(*w);
  s.fresh.clear();
  const std::int32_t width = rendered_width(host.project());
  const std::int32_t height = rendered_height(host.project());
  Worlds w{options.output, options.input};
  if (w.output == nullptr) {
    w.output = &host.new_world(depth, width, height, options.layout, "output");
    // Recognisable content: a test sees which pixels the effect wrote.
    if (host.options().mark_fresh_output) w.output->fill_marker();
    s.fresh.push_back(w.output);
  }
  if (w.input == nullptr) {
    w.input = &host.new_world(depth, width, height, {}, "input layer");
    // The input is marked whatever mark_fresh_output says, so the effect always reads defined,
    // non-zero pixels from a fresh one.
    w.input->fill_marker();
    s.fresh.push_back(w.input);
  }
  return w;
}

}  // namespace

std::int32_t rendered_width(const Project& project) {
  return scaled(project.layer_width, project.downsample_x);
}

std::int32_t rendered_height(const Project& project) {
  return scaled(project.layer_height, project.downsample_y);
}

lr_render_request whole_layer_request(const Project& project) {
  lr_render_request r{};
  r.rect = {0, 0, rendered_width(project), rendered_height(project)};
  r.channel_mask = 0xF;
  return r;
}

// The options stay in force for later pre-renders until they are set again.
void set_layer_checkout_options(Host& host, LayerCheckoutOptions options) {
  render_state(host).options = options;
}

// The effect writes straight into result.output, which starts as a copy of `initial`, so fields it
// leaves alone keep the caller's values.
PreRenderResult send_smart_pre_render(Host& host,
                                      const lr_render_request& request,
                                      const lr_pre_render_output& initial) {
  RenderState& s = render_state(host);
  s.kept.clear();
  s.calls.clear();
  lr_pre_render_input input{};
  input.request = request;
  PreRenderResult result;
  result.output = initial;
  // These records live on the stack, so the effect may use them only until send returns.
  lr_pre_render_extra extra{&input, &result.output, &kPreRenderCallbacks};
  result.code = host.send(LR_CMD_SMART_PRE_RENDER, nullptr, &extra);
  result.checkouts = std::move(s.calls);
  // A moved-from vector has no specified content, so it is emptied explicitly.
  s.calls.clear();
  return result;
}

PreRenderResult send_smart_pre_render(Host& host) {
  return send_smart_pre_render(host, whole_layer_request(host.project()));
}

RenderResult send_render(Host& host, int depth, RenderOptions options) {
  const Worlds w =
      worlds_for(host, options.world_depth.value_or(depth), options);
  // Copies the world record into parameter 0, where this command's effect finds its input; the
  // output goes as the world argument of send instead.
  host.param_record(0).u.layer = *w.input->world();
  RenderResult result;
  result.output = w.output;
  result.code = host.send(LR_CMD_RENDER, w.output->world());
  return result;
}

// Passes no world to send; the effect fetches both through callbacks, which read them from
// RenderState. The request always covers the whole layer, and `kept` is left alone, so several
// smart renders may follow one pre-render.
RenderResult send_smart_render(Host& host, int bit_depth,
                               RenderOptions options) {
  const Worlds w = worlds_for(
      host, options.world_depth.value_or(command_depth(bit_depth)), options);
  RenderState& s = render_state(host);
  s.input = w.input;
  s.output = w.output;
  lr_smart_render_input input{};
  input.request = whole_layer_request(host.project());
  input.bit_depth = std::int16_t(bit_depth);
  lr_smart_render_extra extra{&input, &kSmartRenderCallbacks};
  RenderResult result;
  result.output = w.output;
  result.code = host.send(LR_CMD_SMART_RENDER, nullptr, &extra);
  // Cleared so that a callback made after this command cannot hand out worlds that may since have
  // been released.
  s.input = nullptr;
  s.output = nullptr;
  return result;
}

// Stops at a failed pre-render, giving its code and a null output. No worlds are made then, and
// the fresh ones of the last render stay alive.
RenderResult send_smart_pair(Host& host, int bit_depth, RenderOptions options) {
  const PreRenderResult pre = send_smart_pre_render(host);
  if (pre.code != LR_ERR_NONE) return {pre.code, nullptr};
  return send_smart_render(host, bit_depth, options);
}

}  // namespace lumenrake::sim

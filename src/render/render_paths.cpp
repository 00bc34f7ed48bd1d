/*
 * Leads the three render commands into channel_render, choosing the pixel type for each render,
 * and answers the pre-render step of the smart path. The plain path knows a single 16-bit flag, so
 * it renders 8 or 16 bits; the smart path reads a bit depth and can render float as well.
 * Pre-render checks the input layer out under kCheckoutId and smart render asks for its pixels
 * under the same id, so both must keep using that constant.
 */
#include <cstdint>

#include "render/channel_render.h"
#include "render/downsampled_size.h"
#include "render/render_commands.h"

namespace lumenrake {
namespace {

constexpr std::uint32_t kAllComponents = 0xF;
constexpr std::int32_t kCheckoutId = 0;

}  // namespace

lr_err render_command(lr_in_data* in, lr_out_data* out, lr_param_list params,
                      lr_world* output) {
  if (output == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
  // A missing list or input entry goes on as a null input instead of ending the command; at this
  // point nothing but the output is required.
  const lr_world* input = params != nullptr && params[LR_PARAM_INPUT] != nullptr
                              ? &params[LR_PARAM_INPUT]->u.layer
                              : nullptr;
  if ((output->flags & LR_WORLD_FLAG_16_BIT) != 0) {
    return channel_render<Pixel16>(in, out, input, output);
  }
  return channel_render<Pixel8>(in, out, input, output);
}

lr_err smart_pre_render(lr_in_data* in, lr_pre_render_extra* extra) {
  if (extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
      extra->callbacks == nullptr ||
      extra->callbacks->checkout_layer == nullptr) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The fraction is dropped: a layer 101 wide at 1/2 gives 50. A zero denominator ends the command
  // before any layer is checked out.
  if (!downsampled_size(in->downsample_x, in->width, &width) ||
      !downsampled_size(in->downsample_y, in->height, &height)) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }

  // The whole layer at the rendered resolution, whatever the host asked
  // for; every other field of its request goes on untouched.
  lr_render_request request = extra->input->request;
  request.rect = lr_rect{0, 0, width, height};
  request.channel_mask = kAllComponents;

  // Cleared first, so that a failing checkout leaves no stale flag to copy.
  lr_checkout_result checkout{};
  const lr_err err = extra->callbacks->checkout_layer(
      in->effect_ref, LR_PARAM_INPUT, kCheckoutId, &request, in->current_time,
      in->time_step, in->time_scale, &checkout);

  // Filled in even when the checkout failed, with pass_through then taken from whatever the call
  // left in the cleared result; the error is returned last.
  lr_pre_render_output* result = extra->output;
  result->flags |= LR_PRE_RENDER_FLAG_RETURNS_EXTRA_PIXELS;
  result->result_rect = lr_rect{0, 0, width, height};
  result->max_result_rect = result->result_rect;
  result->pass_through = checkout.pass_through;
  return err;
}

lr_err smart_render(lr_in_data* in, lr_out_data* out,
                    lr_smart_render_extra* extra) {
  if (extra == nullptr || extra->input == nullptr ||
      extra->callbacks == nullptr ||
      extra->callbacks->checkout_layer_pixels == nullptr ||
      extra->callbacks->checkout_output == nullptr) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  lr_world* input = nullptr;
  lr_world* output = nullptr;
  if (lr_err err = extra->callbacks->checkout_layer_pixels(
          in->effect_ref, kCheckoutId, &input)) {
    return err;
  }
  if (lr_err err = extra->callbacks->checkout_output(in->effect_ref, &output)) {
    return err;
  }
  // A host that reports success but hands over no output leaves nothing to
  // render into.
  if (output == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;

  // Any depth other than 16 or 32 is rendered as 8 bits.
  switch (extra->input->bit_depth) {
    case 32:
      return channel_render<Pixel32>(in, out, input, output);
    case 16:
      return channel_render<Pixel16>(in, out, input, output);
    default:
      return channel_render<Pixel8>(in, out, input, output);
  }
}

}  // namespace lumenrake

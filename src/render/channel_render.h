#pragma once

#include "lumenrake_host.h"
#include "render/pixel_traits.h"

namespace lumenrake {

// Renders the channel the parameters choose into `output` at depth T
// (Pixel8, Pixel16 or Pixel32): fills it, fetches the channel, converts it,
// gives the channel back. `input` only tells whether there is an input
// layer; it is never read.
template <typename T>
lr_err channel_render(const lr_in_data* in, lr_out_data* out,
                      const lr_world* input, lr_world* output);

extern template lr_err channel_render<Pixel8>(const lr_in_data*, lr_out_data*,
                                              const lr_world*, lr_world*);
extern template lr_err channel_render<Pixel16>(const lr_in_data*, lr_out_data*,
                                               const lr_world*, lr_world*);
extern template lr_err channel_render<Pixel32>(const lr_in_data*, lr_out_data*,
                                               const lr_world*, lr_world*);

}  // namespace lumenrake

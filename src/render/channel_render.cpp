#include "render/channel_render.h"

#include <limits>

#include "channel/chunk_checkout.h"
#include "channel/chunk_sampler.h"
#include "core/dictionary.h"
#include "core/first_error.h"
#include "render/channel_convert.h"
#include "render/param_snapshot.h"
#include "render/pixel_pass.h"

namespace lumenrake {
namespace {

// The range bounds of a call, from the snapshot.
struct RangeBounds {
  float black, white;
  float clamp_min, clamp_max;      // smaller and larger of black and white
  float depth_black, depth_white;  // black and white, swapped by invert
};

RangeBounds range_bounds(const ParamSnapshot& snapshot) {
  RangeBounds b{};
  b.black = to_single(snapshot.black_point());
  b.white = to_single(snapshot.white_point());
  b.clamp_min = b.black < b.white ? b.black : b.white;
  b.clamp_max = b.black < b.white ? b.white : b.black;
  b.depth_black = snapshot.invert() ? b.white : b.black;
  b.depth_white = snapshot.invert() ? b.black : b.white;
  return b;
}

// The empty-range test, asked once per call: |difference|, single widened
// to double, through the host's absolute value.
bool nonempty(const lr_in_data* in, float difference) {
  return in->utils->absolute(double(difference)) > 0.0;
}

template <typename T, template <typename, bool> class Convert, typename... A>
void pass_by_range(bool range, const ChunkSampler& sampler,
                   const lr_world& world, A... args) {
  if (range) {
    pixel_pass<T>(sampler, world, Convert<T, true>{Store<T>::make(), args...});
  } else {
    pixel_pass<T>(sampler, world, Convert<T, false>{Store<T>::make(), args...});
  }
}

template <typename T>
UnclampedTable<T> unclamped_table(bool range, const RangeBounds& b) {
  if (range) {
    return UnclampedTable<T>(UnclampedComponent<T, true>{
        Store<T>::make(), b.clamp_min, b.clamp_max, b.black, b.white});
  }
  return UnclampedTable<T>(UnclampedComponent<T, false>{
      Store<T>::make(), b.clamp_min, b.clamp_max, b.black, b.white});
}

template <typename T>
void convert_channel(const lr_in_data* in, const ParamSnapshot& snapshot,
                     std::uint32_t channel_type, const ChunkSampler& sampler,
                     const lr_world& world) {
  const RangeBounds b = range_bounds(snapshot);
  switch (channel_type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_DEPTH_AA: {
      // Integer depths always clamp; float only on request. Infinite bounds
      // leave every value, and every value that is not a number, unchanged.
      constexpr float kInf = std::numeric_limits<float>::infinity();
      const bool clamp = !kIsFloat<T> || snapshot.clamp_output();
      const float infinite =
          b.depth_black > b.depth_white ? -kInfiniteDepth : kInfiniteDepth;
      pass_by_range<T, DepthConvert>(
          nonempty(in, b.depth_white - b.depth_black), sampler, world,
          clamp ? b.clamp_min : -kInf, clamp ? b.clamp_max : kInf,
          b.depth_black, b.depth_white, infinite);
      return;
    }
    case LR_CHANNEL_UNCLAMPED: {
      const bool range = nonempty(in, b.white - b.black);
      if constexpr (!kIsFloat<T>) {
        pass_by_range<T, UnclampedConvert>(range, sampler, world, b.clamp_min,
                                           b.clamp_max, b.black, b.white);
      } else {
        const UnclampedTable<T> table = unclamped_table<T>(range, b);
        pixel_pass<T>(sampler, world, UnclampedLookup<T>{table.data()});
      }
      return;
    }
    case LR_CHANNEL_COVERAGE:
      pixel_pass<T>(sampler, world,
                    CoverageConvert<T>{Store<T>::make(), in->utils->absolute});
      return;
    case LR_CHANNEL_TEXTURE_UV:
      pixel_pass<T>(sampler, world,
                    TextureConvert<T>{Store<T>::make(), in->utils->absolute});
      return;
    case LR_CHANNEL_NORMALS:
      pixel_pass<T>(sampler, world, NormalConvert<T>{Store<T>::make()});
      return;
    case LR_CHANNEL_BACKGROUND:
      pixel_pass<T>(sampler, world, BackgroundConvert<T>{Store<T>::make()});
      return;
    case LR_CHANNEL_MATERIAL_ID:
      pixel_pass<T>(sampler, world, MaterialConvert<T>{});
      return;
    case LR_CHANNEL_OBJECT_ID:
      pixel_pass<T>(sampler, world, ObjectIdConvert<T>{});
      return;
    default:
      return;
  }
}

}  // namespace

template <typename T>
lr_err channel_render(const lr_in_data* in, lr_out_data* out,
                      const lr_world* input, lr_world* output) {
  // Without these the render has nothing to fill or compare with.
  if (in->utils == nullptr || in->utils->fill == nullptr ||
      in->utils->absolute == nullptr) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  ParamSnapshot snapshot;
  if (lr_err err = take_param_snapshot(in, &snapshot)) return err;
  lr_rect rect{0, 0, output->width, output->height};

  if (input == nullptr) {
    // No colour: the host clears the output.
    return in->utils->fill(in->effect_ref, nullptr, &rect, output);
  }
  const lr_pixel8 opaque_black{255, 0, 0, 0};
  if (lr_err err =
          in->utils->fill(in->effect_ref, &opaque_black, &rect, output)) {
    return err;
  }

  // Acquire suite, channel count, find channel by type, channel checkout
  // ... channel checkin, release suite, skipping every step that did not
  // run; the first non-zero code wins.
  const std::uint32_t channel_type = select_channel_type(snapshot);
  // "Channel not available." when the suite cannot be had; the release
  // has no message of its own and shows the default text.
  ChannelSuite suite(
      in, out, {.acquire = dictionary_format(in, Str::ChannelNotAvailable)});
  if (!suite.ok()) return suite.code();
  FirstError result;
  std::int32_t count = 0;
  result.keep(suite.channel_count(in, &count));
  if (result.ok() && count != 0) {
    ChunkCheckout checkout(in, out, *suite, channel_type);
    result.keep(checkout.code());
    if (const lr_channel_chunk* chunk = checkout.chunk()) {
      const ChunkSampler sampler(*chunk, checkout.channel(), in->origin_x,
                                 in->origin_y);
      convert_channel<T>(in, snapshot, channel_type, sampler, *output);
    }
    result.keep(checkout.checkin());
  }
  result.keep(suite.release());
  return result.code();
}

template lr_err channel_render<Pixel8>(const lr_in_data*, lr_out_data*,
                                       const lr_world*, lr_world*);
template lr_err channel_render<Pixel16>(const lr_in_data*, lr_out_data*,
                                        const lr_world*, lr_world*);
template lr_err channel_render<Pixel32>(const lr_in_data*, lr_out_data*,
                                        const lr_world*, lr_world*);

}  // namespace lumenrake

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lumenrake_host.h"
#include "sim/pixel_world.h"

namespace lumenrake::sim {

class Host;
struct Project;

// The two ways a host asks for a frame: the render command (selector 11)
// and the smart pair, smart pre-render (23) and smart render (24).
//
// Ledger entries of the render callbacks, each also a fault-plan key:
//   checkout_layer <index> <checkout id> <left> <top> <right> <bottom>
//   checkout_layer_pixels <checkout id>
//   checkin_layer_pixels <checkout id>
//   checkout_output

// The layer's size at the rendered resolution, as the host allocates its
// worlds: each side times its downsample fraction, rounded down (a zero
// denominator gives the full size).
std::int32_t rendered_width(const Project& project);
std::int32_t rendered_height(const Project& project);

// What layer checkout was given in smart pre-render.
struct LayerCheckout {
  std::int32_t index = 0;
  std::int32_t checkout_id = 0;
  lr_render_request request{};
  std::int32_t time = 0;
  std::int32_t time_step = 0;
  std::uint32_t time_scale = 0;
};

struct PreRenderResult {
  lr_err code = LR_ERR_NONE;
  lr_pre_render_output output{};         // as the effect left it
  std::vector<LayerCheckout> checkouts;  // every layer checkout, in order
};

// The host's request of smart pre-render: the whole layer at the rendered
// resolution, all components.
lr_render_request whole_layer_request(const Project& project);

// Smart pre-render. `initial` is the pre-render output as the host hands it
// over. Layer checkout fills the checkout result with the requested
// rectangle and `pass_through` (see RenderFixtureOptions) and keeps the
// checkout for the next smart render under its identifier.
PreRenderResult send_smart_pre_render(Host& host,
                                      const lr_render_request& request,
                                      const lr_pre_render_output& initial = {});
PreRenderResult send_smart_pre_render(Host& host);

// Where the output goes, and what the input is.
struct RenderOptions {
  // Depth of the output world; none: as the command implies (the render
  // command: 8; smart render: the bit depth, 8 for a value other than 16
  // or 32).
  std::optional<int> world_depth;
  WorldLayout layout{};  // of a fresh output world
  // Render into this world instead of a fresh one (a buffer pool's).
  PixelWorld* output = nullptr;
  // Hand over this input world instead of a fresh one.
  PixelWorld* input = nullptr;
};

struct RenderResult {
  lr_err code = LR_ERR_NONE;
  // The output world: host memory, kept until the next render of this host
  // (or the caller's own world); read it back with at().
  PixelWorld* output = nullptr;
};

// The render command at `depth` 8 or 16: parameter 0 holds the input
// world, the fifth argument is the output world (flags 0x1 at 16 bits).
RenderResult send_render(Host& host, int depth, RenderOptions options = {});

// Smart render with `bit_depth` in the smart-render input. Layer pixels
// checkout gives the input world kept by the last smart pre-render (none
// when the project says so); output checkout gives the output world.
RenderResult send_smart_render(Host& host, int bit_depth,
                               RenderOptions options = {});

// Smart pre-render with the whole-layer request, then, if it gave 0, smart
// render.
RenderResult send_smart_pair(Host& host, int bit_depth,
                             RenderOptions options = {});

// Options of the layer checkout.
struct LayerCheckoutOptions {
  std::uint8_t pass_through = 0;  // written into the checkout result
};
void set_layer_checkout_options(Host& host, LayerCheckoutOptions options);

}  // namespace lumenrake::sim

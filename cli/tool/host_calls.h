#pragma once

#include <cstdint>
#include <string>

#include "lumenrake_host.h"
#include "sim/host.h"
#include "sim/pixel_world.h"

// The commands whose records the tool builds itself: the smart pair with its
// layer checkout callbacks, and a click with its event callbacks and the
// info panel it writes to.
namespace lumenrake::cli::host_calls {

// Smart pre-render over the whole layer at the rendered size, then smart
// render at `bits` into `output`, with `input` as the checked-out layer.
// Gives the first non-zero code (smart render is not sent after a failed
// pre-render).
lr_err smart_pair(sim::Host& host, sim::PixelWorld& input,
                  sim::PixelWorld& output, int bits);

// The render command, with `input` as parameter 0's pixel world.
lr_err render_command(sim::Host& host, sim::PixelWorld& input,
                      sim::PixelWorld& output);

struct InfoLines {
  bool shown = false;
  std::string first;
  std::string second;
};

// A click at layer pixel (x, y) in a layer or composition window
// (LR_WINDOW_LAYER / LR_WINDOW_COMP); gives the event command's code and
// what the effect showed in the info panel.
lr_err click(sim::Host& host, std::int32_t x, std::int32_t y,
             std::uint32_t window_kind, InfoLines& lines);

// Offers an info panel (the Adv App suite) when the host has none yet.
void offer_info_panel(sim::Host& host);

}  // namespace lumenrake::cli::host_calls

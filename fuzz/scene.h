#pragma once

// What the fuzz targets share: the module, loaded once, and a decoder that
// turns fuzz input into what a host hands the effect (its project, the
// parameter values, translated dictionary texts, pixel worlds, events) and
// into the answers it gives (a fault plan).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/host.h"

namespace lumenrake::fuzz {

struct KnownChannel;

// The module this build produced (or $LUMENRAKE_MODULE), loaded once.
const sim::Module& module();

// Aborts, naming the command and every violation, when the stand-in host's
// pairing or guard checks found anything: libFuzzer keeps the input.
void require_clean(sim::Host& host, const char* after);

// The bytes of a world's pixels, row by row, to see that nothing wrote them.
std::vector<std::uint8_t> pixel_bytes(const sim::PixelWorld& world);

class SceneDecoder {
 public:
  SceneDecoder(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  FuzzedDataProvider& in() { return in_; }

  // Layer size, origin, downsample fractions, time, source item, project,
  // and zero to three auxiliary channels with their chunks.
  void project(sim::Host& host);
  // Values of parameters 1 to 6 (the effect has declared them): popup
  // values outside 1..8, points that are not numbers, infinite or huge,
  // checkbox values, a greyed-out anti-alias checkbox.
  void parameters(sim::Host& host);
  // Zero to four translated dictionary texts: long ones, and ones with
  // conversions of every kind, right or wrong for their index.
  void translations(sim::Host& host);
  // Zero to three planned failures of host calls.
  void faults(sim::Host& host);
  // Global setup and parameter setup, then the decoded parameter values and
  // failures: the effect applied to the layer. False when the effect did
  // not declare all its parameters (a host would not apply it then).
  bool apply_effect(sim::Host& host);

  // A small pixel world at `depth`, padded or bottom-up, with marked
  // pixels.
  sim::PixelWorld& world(sim::Host& host, int depth, const char* label);
  // How a window shows the layer, and where the layer sits.
  void view(sim::Host& host);

  std::int32_t small_int(std::int32_t lo, std::int32_t hi) {
    return in_.ConsumeIntegralInRange<std::int32_t>(lo, hi);
  }
  // Mostly small values, now and then any 32-bit value.
  std::int32_t edgy_int(std::int32_t lo, std::int32_t hi);
  // A value from the edges of double: NaN, infinities, 1e7, huge, tiny.
  double edgy_double();
  std::uint32_t fourcc(const std::vector<std::uint32_t>& known);

 private:
  // A chunk of any layout; for `known`, of its data type and components.
  sim::ChannelChunk chunk(const KnownChannel* known);

  FuzzedDataProvider in_;
  std::int32_t popup_ = 0;  // the popup value of the first channel, if known
};

}  // namespace lumenrake::fuzz

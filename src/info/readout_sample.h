#pragma once

#include <cstddef>
#include <cstdint>

#include "host/lumenrake_host.h"

namespace lumenrake::readout {

// What a channel type's element is made of: the one data type it accepts,
// the size of one component and how many components are read.
struct ElementShape {
  std::uint32_t data_type;
  std::size_t component_size;
  std::int32_t components;
};

ElementShape element_shape(std::uint32_t channel_type);

// The element of chunk pixel (cx, cy), or null when the chunk's data type is
// not the expected one, the pixel lies outside the chunk, the chunk has no
// data, or its elements are too short for the components read. The offset
// is worked out in 64 bits, so no product of host values can overflow.
const std::byte* sample_at(const lr_channel_chunk& chunk,
                           const ElementShape& shape, std::int32_t cx,
                           std::int32_t cy);

// 2^n for n in -128..127, by exact halving or doubling in double precision.
double power_of_two(std::int32_t n);

}  // namespace lumenrake::readout

#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Whether the layer the effect is applied to has a source item of item kind
// 2, asked of the host through the interface, layer and item suites, each
// held by a suite holder. Throws SuiteUnavailable when one of them cannot be
// had; the scopes made before it are released in reverse order.
bool source_item_is_3d(const lr_in_data* in);

// The project depth byte, through the project suite (reporting acquire and
// release, default messages). 0 with `*depth` set (0 for a null project),
// or the first failing code.
lr_err project_depth(const lr_in_data* in, lr_out_data* out,
                     std::uint8_t* depth);

}  // namespace lumenrake

#pragma once

#include "core/pass_mapping.h"
#include "tool/options.h"

namespace lumenrake::cli {

// The --layer and --map options as the pass mapping takes them; throws
// UsageError on a malformed --map.
MappingOptions mapping_options(const SourceOptions& source);

}  // namespace lumenrake::cli

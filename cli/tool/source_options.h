#pragma once

#include "options.h"
#include "pass_mapping.h"

namespace lumenrake::cli {

// The --layer and --map options as the pass mapping takes them; throws
// UsageError on a malformed --map.
MappingOptions mapping_options(const SourceOptions& source);

}  // namespace lumenrake::cli

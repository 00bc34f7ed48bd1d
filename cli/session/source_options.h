#pragma once

#include <cstdint>

#include "passes/pass_mapping.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

// The --layer and --map options as the pass mapping takes them; throws
// UsageError on a malformed --map.
MappingOptions mapping_options(const SourceOptions& source);

// The memory a command may hold: --max-memory, else half the machine's
// physical memory. Throws SettingError on a malformed size.
std::uint64_t memory_limit(const SourceOptions& source);

}  // namespace lumenrake::cli

/*
 * Turns a command's source options into the overrides the pass mapping takes and the number of
 * bytes the command may hold.
 */
#include "session/source_options.h"

#include <unistd.h>

#include "diagnostics/setting_error.h"
#include "diagnostics/text_util.h"

namespace lumenrake::cli {

MappingOptions mapping_options(const SourceOptions& source) {
  MappingOptions out;
  out.layer = source.layer;
  out.view = source.view;
  for (const std::string& text : source.maps) {
    out.overrides.push_back(parse_map_override(text));
  }
  return out;
}

std::uint64_t memory_limit(const SourceOptions& source) {
  if (source.max_memory) {
    const auto bytes = parse_byte_size(*source.max_memory);
    if (!bytes) {
      throw SettingError(Setting::kMaxMemory, *source.max_memory,
                         "expected a size such as 512M or 1.5G");
    }
    return *bytes;
  }
  // sysconf gives -1 when it cannot tell; the limit is then 4 GiB.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::uint64_t(1) << 32;
  // Widened before multiplying, so that the product is taken in 64 bits: 4194304 pages of 4096
  // bytes are 16 GiB, which gives a limit of 8 GiB.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) /
         2;
}

}  // namespace lumenrake::cli

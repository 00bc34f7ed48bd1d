/*
 * Copies the layer choice and parses the map texts in command-line order; a malformed one ends the
 * call by exception.
 */
#include "tool/source_options.h"

namespace lumenrake::cli {

MappingOptions mapping_options(const SourceOptions& source) {
  MappingOptions out;
  out.layer = source.layer;
  for (const std::string& text : source.maps) {
    out.overrides.push_back(parse_map_override(text));
  }
  return out;
}

}  // namespace lumenrake::cli

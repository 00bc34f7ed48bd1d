// The tool's JSON parser, which reads range files (`render --range-from`)
// as the input they are, and its writer: any bytes either parse or are
// refused with a JsonError (never past the end, never deeper than its
// limit); what parses is written, and that text parses again to the same
// text; and any bytes written as a string are a JSON string that reads
// back. Anything else (another exception, a sanitizer report) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics/json.h"

using lumenrake::cli::Json;
using lumenrake::cli::json_quoted;
using lumenrake::cli::JsonError;
using lumenrake::cli::parse_json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Json value = parse_json(bytes);
    const std::string text = value.text();
    // What the writer writes is JSON, and a fixed point of the round trip.
    if (parse_json(text).text() != text) std::abort();
  } catch (const JsonError&) {
  }
  // Any bytes as a string: valid JSON whose value writes the same again.
  const std::string quoted = json_quoted(bytes);
  try {
    const Json back = parse_json(quoted);
    if (!back.is_string() || json_quoted(back.as_string()) != quoted)
      std::abort();
  } catch (const JsonError&) {
    std::abort();
  }
  return 0;
}

#pragma once

#include <string>

#include "core/dictionary.h"
#include "core/text_fit.h"
#include "lumenrake_host.h"

namespace lumenrake {

// Writes into the message buffer through the host's format callback with
// `format` and `args`, as the host expects. When the formatted text would
// not fit the buffer, the text is cut at a character boundary first and
// handed over as a format of no conversions, so the host never has to
// truncate.
template <typename... Args>
void format_message(const lr_in_data* in, lr_out_data* out, const char* format,
                    Args... args) {
  std::string text = format_string(format, args...);
  if (text.size() < sizeof out->message) {
    in->utils->format(out->message, format, args...);
    return;
  }
  text.resize(utf8_prefix(text, sizeof out->message - 1));
  in->utils->format(out->message, escape_percent(text).c_str());
}

// Sets the display-error flag and writes `text` (a format of no
// conversions) as the message.
void show_error(const lr_in_data* in, lr_out_data* out, const char* text);

// The error report: shows dictionary string `id` as an error message.
void error_report(const lr_in_data* in, lr_out_data* out, Str id);

}  // namespace lumenrake

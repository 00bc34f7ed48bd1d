/*
 * Flags an error for display and writes its dictionary text, checked as a format, into the message
 * buffer.
 */
#include "core/messages.h"

namespace lumenrake {

void show_error(const lr_in_data* in, lr_out_data* out, const char* text) {
  out->out_flags |= LR_OUT_FLAG_DISPLAY_ERROR;
  format_message(in, out, text);
}

void error_report(const lr_in_data* in, lr_out_data* out, Str id) {
  show_error(in, out, dictionary_format(in, id));
}

}  // namespace lumenrake

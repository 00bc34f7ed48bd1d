/* Compiled as C11: the host interface must stay plain C, and a C compiler
 * must lay its records out as the C++ build does. */
#include <stddef.h>

#include "lumenrake_host.h"
#include "support/record_layout.h"

_Static_assert(sizeof(lr_out_data) > LR_MESSAGE_SIZE, "message buffer");
_Static_assert(LR_FOURCC('D', 'P', 'T', 'H') == 0x44505448u, "fourcc order");

#define LR_RECORD(type, size) \
  _Static_assert(sizeof(type) == (size), "size of " #type);
#define LR_FIELD(type, field, offset)               \
  _Static_assert(offsetof(type, field) == (offset), \
                 "offset of " #type "." #field);
LR_RECORD_LAYOUT
#undef LR_RECORD
#undef LR_FIELD

int lumenrake_host_header_compiles_as_c(void) {
  return LR_ERR_NONE;
}

/* Compiled as C11: the host interface must stay plain C. */
#include "lumenrake_host.h"

_Static_assert(sizeof(lr_out_data) > LR_MESSAGE_SIZE, "message buffer");
_Static_assert(LR_FOURCC('D', 'P', 'T', 'H') == 0x44505448u, "fourcc order");

int lumenrake_host_header_compiles_as_c(void) {
  return LR_ERR_NONE;
}

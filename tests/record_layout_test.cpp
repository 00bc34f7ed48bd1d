// The records' sizes and field offsets, checked by the compiler for the
// target being built: the Linux build and the Windows build each compile
// this file, so both hold the numbers of support/record_layout.h.
#include <gtest/gtest.h>

#include <cstddef>

#include "lumenrake_host.h"
#include "support/record_layout.h"

namespace {

#define LR_RECORD(type, size) \
  static_assert(sizeof(type) == (size), "size of " #type);
#define LR_FIELD(type, field, offset)              \
  static_assert(offsetof(type, field) == (offset), \
                "offset of " #type "." #field);
LR_RECORD_LAYOUT
#undef LR_RECORD
#undef LR_FIELD

// The checks above are the test; this case makes the program show in CTest
// beside the others, so a run on either target lists it.
TEST(RecordLayout, HoldsOnThisTarget) {
  SUCCEED();
}

}  // namespace

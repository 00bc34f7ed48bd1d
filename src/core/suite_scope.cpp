/*
 * Acquires and releases host suites for callers that want a failure both shown through show_error
 * and returned as LR_ERR_BAD_CALLBACK_PARAM (516). A null failure message selects the default
 * text.
 */
#include "core/suite_scope.h"

#include "core/messages.h"

namespace lumenrake {
namespace {

constexpr const char* kDefaultAcquireMessage =
    "Not able to acquire Tandry Suite.";
constexpr const char* kDefaultReleaseMessage =
    "Not able to release Tandry Suite.";

}  // namespace

lr_err reporting_acquire(const lr_in_data* in, lr_out_data* out,
                         const char* name, std::int32_t version,
                         const char* failure_message, const void** table) {
  *table = nullptr;
  // The table was cleared above, so a host that writes nothing is seen as a failure and no stale
  // pointer reaches the caller.
  if (in->suites != nullptr) {
    // The code is not examined: a table in hand is what counts.
    in->suites->acquire(name, version, table);
    if (*table != nullptr) return LR_ERR_NONE;
  }
  show_error(
      in, out,
      failure_message != nullptr ? failure_message : kDefaultAcquireMessage);
  return LR_ERR_BAD_CALLBACK_PARAM;
}

lr_err reporting_release(const lr_in_data* in, lr_out_data* out,
                         const char* name, std::int32_t version,
                         const char* failure_message) {
  if (in->suites != nullptr) {
    // The host's release code is dropped, so a 516 from this function means the suite access table
    // was null.
    in->suites->release(name, version);
    return LR_ERR_NONE;
  }
  show_error(
      in, out,
      failure_message != nullptr ? failure_message : kDefaultReleaseMessage);
  return LR_ERR_BAD_CALLBACK_PARAM;
}

}  // namespace lumenrake

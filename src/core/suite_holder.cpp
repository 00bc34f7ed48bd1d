#include "core/suite_holder.h"

#include "core/messages.h"

namespace lumenrake::suite_detail {
namespace {

constexpr const char* kDefaultAcquireMessage =
    "Not able to acquire Tandry Suite.";
constexpr const char* kDefaultReleaseMessage =
    "Not able to release Tandry Suite.";

lr_err report(const lr_in_data* in, lr_out_data* out, const char* message,
              const char* fallback) {
  show_error(in, out, message != nullptr ? message : fallback);
  return LR_ERR_BAD_CALLBACK_PARAM;
}

}  // namespace

lr_err acquire(const lr_in_data* in, lr_out_data* out, const char* name,
               std::int32_t version, OnFailure policy,
               const char* acquire_message, const void** table) {
  *table = nullptr;
  switch (policy) {
    case OnFailure::Throw:
      if (in->suites == nullptr ||
          in->suites->acquire(name, version, table) != LR_ERR_NONE) {
        // A table that came with a failure code is not the effect's to
        // give back.
        *table = nullptr;
        throw SuiteUnavailable{};
      }
      // Code 0 without a table leaves nothing to call through (and
      // nothing to give back): the suite counts as missing.
      if (*table == nullptr) throw SuiteUnavailable{};
      return LR_ERR_NONE;
    case OnFailure::Report:
      if (in->suites != nullptr) {
        // The code is not examined: a table in hand is what counts.
        in->suites->acquire(name, version, table);
        if (*table != nullptr) return LR_ERR_NONE;
      }
      return report(in, out, acquire_message, kDefaultAcquireMessage);
    case OnFailure::Return:
      // Without a suite access table there is nothing to acquire from.
      if (in->suites == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
      if (lr_err err = in->suites->acquire(name, version, table)) {
        *table = nullptr;
        return err;
      }
      return *table != nullptr ? LR_ERR_NONE : LR_ERR_BAD_CALLBACK_PARAM;
  }
  return LR_ERR_INTERNAL;
}

lr_err release(const lr_in_data* in, lr_out_data* out,
               const lr_suite_access* acquired_from, const char* name,
               std::int32_t version, OnFailure policy,
               const char* release_message) {
  if (policy != OnFailure::Report) {
    acquired_from->release(name, version);
    return LR_ERR_NONE;
  }
  if (in->suites != nullptr) {
    in->suites->release(name, version);
    return LR_ERR_NONE;
  }
  return report(in, out, release_message, kDefaultReleaseMessage);
}

lr_err missing_operation(const lr_in_data* in, lr_out_data* out,
                         OnFailure policy, const char* acquire_message) {
  switch (policy) {
    case OnFailure::Throw:
      throw SuiteUnavailable{};
    case OnFailure::Report:
      return report(in, out, acquire_message, kDefaultAcquireMessage);
    case OnFailure::Return:
      break;
  }
  return LR_ERR_BAD_CALLBACK_PARAM;
}

}  // namespace lumenrake::suite_detail

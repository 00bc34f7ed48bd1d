#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Thrown when a suite scope cannot be made; FilterMain turns it into the
// returned code 13.
struct SuiteUnavailable {
  std::int32_t code = LR_ERR_SUITE_MISSING;
};

// Reporting acquire: 0 with `*table` set, or 516 with `failure_message`
// (or the default acquire message when null) shown as an error.
lr_err reporting_acquire(const lr_in_data* in, lr_out_data* out,
                         const char* name, std::int32_t version,
                         const char* failure_message, const void** table);

// Reporting release: 0, or 516 with the message shown when the host gave no
// suite access table.
lr_err reporting_release(const lr_in_data* in, lr_out_data* out,
                         const char* name, std::int32_t version,
                         const char* failure_message);

// Typed form of the reporting acquire.
template <typename Suite>
lr_err reporting_acquire(const lr_in_data* in, lr_out_data* out,
                         const char* name, std::int32_t version,
                         const char* failure_message, const Suite** table) {
  const void* raw = nullptr;
  *table = nullptr;
  lr_err err = reporting_acquire(in, out, name, version, failure_message, &raw);
  *table = static_cast<const Suite*>(raw);
  return err;
}

// Holds a suite for the life of a block. Making it acquires the suite or
// throws SuiteUnavailable (also when the host gives code 0 but no table);
// its end releases the suite under the same name and version, also while an
// exception passes.
template <typename Suite>
class SuiteScope {
 public:
  SuiteScope(const lr_in_data* in, const char* name, std::int32_t version)
      : access_(in->suites), name_(name), version_(version) {
    const void* raw = nullptr;
    if (access_ == nullptr ||
        access_->acquire(name_, version_, &raw) != LR_ERR_NONE) {
      throw SuiteUnavailable{};
    }
    // Code 0 without a table leaves nothing to call through (and nothing
    // to give back): the suite counts as missing.
    if (raw == nullptr) throw SuiteUnavailable{};
    table_ = static_cast<const Suite*>(raw);
  }
  ~SuiteScope() {
    if (table_ != nullptr) access_->release(name_, version_);
  }
  SuiteScope(const SuiteScope&) = delete;
  SuiteScope& operator=(const SuiteScope&) = delete;

  const Suite* operator->() const { return table_; }
  const Suite* get() const { return table_; }

 private:
  const Suite* table_ = nullptr;
  const lr_suite_access* access_;
  const char* name_;
  std::int32_t version_;
};

}  // namespace lumenrake

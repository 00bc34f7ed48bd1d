#pragma once

#include <cstdint>

#include "core/suite_scope.h"
#include "lumenrake_host.h"

namespace lumenrake {

// A suite taken through the reporting acquire and given back through the
// reporting release, once, under the same name and version. release() hands
// back the release's code; a suite still held when the holder ends (an
// exception passing) is released then, its code dropped.
template <typename Suite>
class ReportedSuite {
 public:
  ReportedSuite(const lr_in_data* in, lr_out_data* out, const char* name,
                std::int32_t version, const char* failure_message)
      : in_(in),
        out_(out),
        name_(name),
        version_(version),
        message_(failure_message) {
    acquire_code_ =
        reporting_acquire(in_, out_, name_, version_, message_, &table_);
  }
  ~ReportedSuite() { release(); }
  ReportedSuite(const ReportedSuite&) = delete;
  ReportedSuite& operator=(const ReportedSuite&) = delete;

  // 0 when the suite is held, else the acquire's code (516).
  lr_err acquire_code() const { return acquire_code_; }
  const Suite* operator->() const { return table_; }
  const Suite* get() const { return table_; }

  lr_err release() {
    if (table_ == nullptr) return LR_ERR_NONE;
    table_ = nullptr;
    return reporting_release(in_, out_, name_, version_, message_);
  }

 private:
  const lr_in_data* in_;
  lr_out_data* out_;
  const char* name_;
  std::int32_t version_;
  const char* message_;
  const Suite* table_ = nullptr;
  lr_err acquire_code_ = LR_ERR_NONE;
};

}  // namespace lumenrake

#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Thrown when a suite held with OnFailure::Throw cannot be had; FilterMain
// turns it into the returned code 13.
struct SuiteUnavailable {
  std::int32_t code = LR_ERR_SUITE_MISSING;
};

// What a suite holder does when the suite cannot be had, or lacks an
// operation the caller needs (see SuiteHolder::require).
enum class OnFailure {
  // A non-zero acquire code, or code 0 without a table: SuiteUnavailable
  // is thrown. The release's code is not examined.
  Throw,
  // The reporting form: the acquire's code is not examined, a table in
  // hand is what counts; without one the acquire message (or the default
  // acquire text when null) is shown as an error and the code is 516.
  // The release gives 516 with the release message (or the default
  // release text) shown when the host has no suite access table.
  Report,
  // A non-zero acquire code is the holder's code, no message shown; code 0
  // without a table gives 516. The release's code is not examined.
  Return,
};

// The failure messages of a reporting holder, each null for the default
// text. The acquire's message is never the release's: a caller that wants
// one text for both names it twice.
struct SuiteMessages {
  const char* acquire = nullptr;
  const char* release = nullptr;
};

namespace suite_detail {

// The acquire step of a holder: `*table` set and 0, or the policy's answer
// (which for Throw is an exception).
lr_err acquire(const lr_in_data* in, lr_out_data* out, const char* name,
               std::int32_t version, OnFailure policy,
               const char* acquire_message, const void** table);
// The release step: the reporting release's code for Report, else 0.
// `acquired_from` is the suite access table the suite came from; the
// reporting release looks at the input record's table again.
lr_err release(const lr_in_data* in, lr_out_data* out,
               const lr_suite_access* acquired_from, const char* name,
               std::int32_t version, OnFailure policy,
               const char* release_message);
// A held table that lacks an operation: the policy's answer (516, or an
// exception for Throw), the acquire message shown for Report.
lr_err missing_operation(const lr_in_data* in, lr_out_data* out,
                         OnFailure policy, const char* acquire_message);

}  // namespace suite_detail

// Holds a suite from acquire to release, once, under the name and version
// it was acquired with. A suite still held when the holder ends (an
// exception passing, an early return) is released then, its code dropped;
// holders made in one block are released in reverse order.
template <typename Suite>
class SuiteHolder {
 public:
  // `out` and `messages` matter for OnFailure::Report only.
  SuiteHolder(const lr_in_data* in, lr_out_data* out, const char* name,
              std::int32_t version, OnFailure policy,
              SuiteMessages messages = {})
      : in_(in),
        out_(out),
        access_(in->suites),
        name_(name),
        version_(version),
        policy_(policy),
        messages_(messages) {
    const void* raw = nullptr;
    code_ = suite_detail::acquire(in_, out_, name_, version_, policy_,
                                  messages_.acquire, &raw);
    table_ = static_cast<const Suite*>(raw);
  }
  ~SuiteHolder() { release(); }
  SuiteHolder(const SuiteHolder&) = delete;
  SuiteHolder& operator=(const SuiteHolder&) = delete;

  // 0 while the suite is usable, else the code of the failure.
  lr_err code() const { return code_; }
  bool ok() const { return code_ == LR_ERR_NONE; }
  const Suite* operator->() const { return table_; }
  const Suite& operator*() const { return *table_; }

  // Whether the held table has every operation the caller will call; when
  // not, the failure is handled as the policy says and becomes code().
  // The table is still released.
  template <typename... Ops>
  bool require(Ops Suite::*... ops) {
    if (!ok()) return false;
    if (((table_->*ops != nullptr) && ...)) return true;
    code_ =
        suite_detail::missing_operation(in_, out_, policy_, messages_.acquire);
    return false;
  }

  // Gives the suite back now; the release's code as the policy says.
  lr_err release() {
    if (table_ == nullptr) return LR_ERR_NONE;
    table_ = nullptr;
    return suite_detail::release(in_, out_, access_, name_, version_, policy_,
                                 messages_.release);
  }

 private:
  const lr_in_data* in_;
  lr_out_data* out_;
  const lr_suite_access* access_;
  const char* name_;
  std::int32_t version_;
  OnFailure policy_;
  SuiteMessages messages_;
  const Suite* table_ = nullptr;
  lr_err code_ = LR_ERR_NONE;
};

}  // namespace lumenrake

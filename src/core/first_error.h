#pragma once

#include "lumenrake_host.h"

namespace lumenrake {

// A chain of host calls in which the first non-zero code is the result and
// later calls (clean-up) still run.
class FirstError {
 public:
  FirstError() = default;
  explicit FirstError(lr_err code) : code_(code) {}

  // Keeps `code` only when nothing failed before; returns the result so far.
  lr_err keep(lr_err code) {
    if (code_ == LR_ERR_NONE) code_ = code;
    return code_;
  }
  bool ok() const { return code_ == LR_ERR_NONE; }
  lr_err code() const { return code_; }

 private:
  lr_err code_ = LR_ERR_NONE;
};

}  // namespace lumenrake

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumenrake_host.h"

namespace lumenrake::sim {

enum class FaultMode {
  // Return the code and do nothing else: no out value is written.
  Code,
  // Return the code (0 unless given) with a null out value: a null suite
  // table for acquire suite, a null handle for new handle, and so on.
  NullOut,
  // Do the call's work as usual (fill the out value), then return the code.
  // Acquire suite with a non-zero code hands over the table but holds
  // nothing: the effect may release it or not.
  CodeAndOut,
};

// What a host op is to do on this use. A default outcome is a plain success.
struct CallOutcome {
  bool planned = false;
  FaultMode mode = FaultMode::Code;
  lr_err code = LR_ERR_NONE;

  // The op returns `code` at once without doing its work.
  bool fail_now() const { return planned && mode == FaultMode::Code; }
  // The op gives a null out value and returns `code`.
  bool null_out() const { return planned && mode == FaultMode::NullOut; }
};

// Makes host calls fail on their n-th use. A key is a call name
// (call::kNewHandle) or a call name and qualifier (call::with(
// call::kAcquireSuite, LR_CHANNEL_SUITE)); each planned fault counts the
// uses its key matches. A key whose name is no host call is rejected
// (std::invalid_argument), and a planned fault that never fired by the
// time its plan ends (clear(), or the end of the session) is reported by
// the host's check, so a test cannot pass without the fault it names.
class FaultPlan {
 public:
  // Fail the n-th use (from 1) of `key`.
  void fail(std::string_view key, int nth, lr_err code,
            FaultMode mode = FaultMode::Code);
  // Fail every use of `key` from the n-th on.
  void fail_from(std::string_view key, int nth, lr_err code,
                 FaultMode mode = FaultMode::Code);
  // Fail every use of `key`.
  void fail_always(std::string_view key, lr_err code,
                   FaultMode mode = FaultMode::Code) {
    fail_from(key, 1, code, mode);
  }
  // Ends the plan; its faults that never fired are kept for unfired().
  void clear();
  // Ends the plan and forgets it, fired or not: for plans made at random
  // (fuzzing), where a fault that never comes is no mistake.
  void discard();

  // The faults of ended plans that never fired, each as "key (use n)".
  const std::vector<std::string>& unfired() const { return unfired_; }

  // Counts this use against every matching fault; the first fault whose
  // turn it is decides the outcome.
  CallOutcome consult(std::string_view name, std::string_view qualifier);

 private:
  struct Planned {
    std::string name;
    std::string qualifier;  // empty: any
    int nth;
    bool onwards;
    lr_err code;
    FaultMode mode;
    int uses = 0;
    bool fired = false;
    std::string text() const;
  };
  void plan(std::string_view key, int nth, bool onwards, lr_err code,
            FaultMode mode);
  std::vector<Planned> faults_;
  std::vector<std::string> unfired_;
};

}  // namespace lumenrake::sim

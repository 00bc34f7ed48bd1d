/*
 * Keeps the offered suite tables by exact name and version, and answers the effect's acquire and
 * release calls from them. An acquire that succeeds raises a hold count and lends the suite on the
 * host, and release undoes both. A table handed out together with a failure code goes into a
 * separate count instead, which end_command clears, so keeping it leaves no debt.
 */
#include "sim/suite_registry.h"
#include "sim/call_names.h"

#include "sim/host_state.h"

namespace lumenrake::sim {

void SuiteRegistry::add(std::string name, std::int32_t version,
                        const void* table) {
  tables_[{std::move(name), version}] = table;
}

void SuiteRegistry::remove(std::string_view name, std::int32_t version) {
  tables_.erase({std::string(name), version});
}

const void* SuiteRegistry::find(std::string_view name,
                                std::int32_t version) const {
  auto it = tables_.find({std::string(name), version});
  return it != tables_.end() ? it->second : nullptr;
}

void SuiteRegistry::end_command() {
  given_on_failure_.clear();
}

int SuiteRegistry::held(std::string_view name, std::int32_t version) const {
  auto it = held_.find({std::string(name), version});
  return it != held_.end() ? it->second : 0;
}

namespace {

std::string suite_key(const std::string& name, std::int32_t version) {
  return "\"" + name + "\" v" + std::to_string(version);
}

}  // namespace

// The suite access table's two operations.
struct SuiteAccessOps {
  static lr_err acquire(const char* name, int32_t version,
                        const void** out_table) {
    Host& host = Host::current_or_die("acquire suite");
    std::string n = name != nullptr ? name : "(null)";
    CallOutcome c = host.enter(call::kAcquireSuite, ledger_args(version), n);
    // Tested after enter, so the ledger has the call even when it is refused, and before anything
    // is written through the pointer.
    if (out_table == nullptr) {
      host.violation("acquire_suite " + suite_key(n, version) +
                     " with no place for the table");
      return LR_ERR_BAD_CALLBACK_PARAM;
    }
    // A failure at this point comes before the lookup, so nothing is counted or lent.
    if (c.fail_now() || c.null_out()) {
      *out_table = nullptr;
      return c.code;
    }
    SuiteRegistry& suites = host.suites();
    const void* table = suites.find(n, version);
    *out_table = table;
    if (table == nullptr) return kErrUnknownSuite;
    if (c.code != LR_ERR_NONE) {
      // A failure code with a table (the fault plan's code-and-out): the
      // host holds nothing for the effect, which may take the answer either
      // way, so a release of that table is accepted but not required.
      ++suites.given_on_failure_[{n, version}];
      return c.code;
    }
    ++suites.held_[{n, version}];
    host.lend("suite", suite_key(n, version));
    return c.code;
  }

  static lr_err release(const char* name, int32_t version) {
    Host& host = Host::current_or_die("release suite");
    std::string n = name != nullptr ? name : "(null)";
    CallOutcome c = host.enter(call::kReleaseSuite, ledger_args(version), n);
    // A release takes the suite back even when it reports a failure.
    SuiteRegistry& suites = host.suites();
    auto it = suites.held_.find({n, version});
    // Real holds are used up first. With none left, a table given with a failure code may go back:
    // two such acquires allow two releases, and a third falls through to the violation below.
    if (it == suites.held_.end()) {
      auto given = suites.given_on_failure_.find({n, version});
      if (given != suites.given_on_failure_.end()) {
        if (--given->second == 0) suites.given_on_failure_.erase(given);
        return c.code;
      }
    }
    if (it == suites.held_.end() ||
        !host.take_back("suite", suite_key(n, version))) {
      host.violation("release_suite " + suite_key(n, version) +
                     " which is not held");
      return c.planned ? c.code : kErrUnknownSuite;
    }
    // The entry must go at zero, because release takes its presence in the map as a hold. A suite
    // acquired twice counts 2, then 1, then has no entry.
    if (--it->second == 0) suites.held_.erase(it);
    return c.code;
  }
};

namespace {

const lr_suite_access kSuiteAccess = {&SuiteAccessOps::acquire,
                                      &SuiteAccessOps::release};

}  // namespace

const lr_suite_access* suite_access() {
  return &kSuiteAccess;
}

}  // namespace lumenrake::sim

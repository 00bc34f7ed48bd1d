/*
 * Holds the planned failures and decides for each host call whether one strikes. A key is split at
 * its first colon into call name and qualifier; consult() counts the matching calls per entry and
 * reports the first entry due; clear() notes those that never struck before dropping them.
 */
#include "sim/fault_plan.h"

#include <stdexcept>

#include "sim/call_names.h"

namespace lumenrake::sim {

void FaultPlan::plan(std::string_view key, int nth, bool onwards, lr_err code,
                     FaultMode mode) {
  const auto colon = key.find(':');
  Planned p{
      std::string(key.substr(0, colon)),
      colon == std::string_view::npos ? "" : std::string(key.substr(colon + 1)),
      nth,
      onwards,
      code,
      mode};
  if (!call::known(p.name)) {
    throw std::invalid_argument("fault plan: no host call is named \"" +
                                p.name + "\"");
  }
  faults_.push_back(std::move(p));
}

void FaultPlan::fail(std::string_view key, int nth, lr_err code,
                     FaultMode mode) {
  plan(key, nth, false, code, mode);
}

void FaultPlan::fail_from(std::string_view key, int nth, lr_err code,
                          FaultMode mode) {
  plan(key, nth, true, code, mode);
}

std::string FaultPlan::Planned::text() const {
  std::string t = name;
  if (!qualifier.empty()) t += ":" + qualifier;
  return t + " (use " + std::to_string(nth) + (onwards ? " on)" : ")");
}

void FaultPlan::clear() {
  for (const auto& p : faults_) {
    if (!p.fired) unfired_.push_back(p.text());
  }
  faults_.clear();
}

void FaultPlan::discard() {
  faults_.clear();
  unfired_.clear();
}

CallOutcome FaultPlan::consult(std::string_view name,
                               std::string_view qualifier) {
  CallOutcome outcome;
  for (auto& p : faults_) {
    if (p.name != name) continue;
    // An entry without a qualifier matches the call under any qualifier.
    if (!p.qualifier.empty() && p.qualifier != qualifier) continue;
    ++p.uses;
    // With nth 2, a single fault strikes the second use only, an onwards one the second and all
    // later uses.
    bool due = p.onwards ? p.uses >= p.nth : p.uses == p.nth;
    // Counting goes on after a match, but an entry that loses to an earlier one is not marked as
    // fired.
    if (due && !outcome.planned) {
      outcome = CallOutcome{true, p.mode, p.code};
      p.fired = true;
    }
  }
  return outcome;
}

}  // namespace lumenrake::sim

#include "sim/fault_plan.h"

namespace lumenrake::sim {
namespace {

void split_key(const std::string& key, std::string& name,
               std::string& qualifier) {
  auto colon = key.find(':');
  name = key.substr(0, colon);
  qualifier = colon == std::string::npos ? "" : key.substr(colon + 1);
}

}  // namespace

void FaultPlan::fail(std::string key, int nth, lr_err code, FaultMode mode) {
  Planned p{{}, {}, nth, false, code, mode};
  split_key(key, p.name, p.qualifier);
  faults_.push_back(std::move(p));
}

void FaultPlan::fail_from(std::string key, int nth, lr_err code,
                          FaultMode mode) {
  Planned p{{}, {}, nth, true, code, mode};
  split_key(key, p.name, p.qualifier);
  faults_.push_back(std::move(p));
}

CallOutcome FaultPlan::consult(std::string_view name,
                               std::string_view qualifier) {
  CallOutcome outcome;
  for (auto& p : faults_) {
    if (p.name != name) continue;
    if (!p.qualifier.empty() && p.qualifier != qualifier) continue;
    ++p.uses;
    bool due = p.onwards ? p.uses >= p.nth : p.uses == p.nth;
    if (due && !outcome.planned) {
      outcome = CallOutcome{true, p.mode, p.code};
    }
  }
  return outcome;
}

}  // namespace lumenrake::sim

/*
 * Answers an effect's questions about the project and its depth from the host's Project record.
 * Both calls enter the host first and return at once if the outcome says to fail; then they check
 * their arguments, and last they apply the code set in the project. The project handle from the
 * first call is what the second one checks, within the same command.
 */
#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/project_handles.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// The host has one project, number 0; it may be absent (a null handle).
extern "C" lr_err sim_get_project(int32_t index, lr_project_h* out_project) {
  Host& host = Host::current_or_die("get project");
  CallOutcome c = host.enter(call::kGetProject, ledger_args(index));
  // An injected failure comes before the argument checks, so such a call reports no violation and
  // leaves the out parameter untouched.
  if (c.fail_now()) return c.code;
  if (out_project == nullptr) {
    host.violation("get_project with no place for the project");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  const Project& p = host.project();
  if (index != 0) {
    host.violation("get_project of project " + std::to_string(index) +
                   ": the host has project 0 only");
    *out_project = nullptr;
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // A code set by the test also returns without writing the out parameter, unlike a wrong index,
  // which nulls it.
  if (p.get_project_code != LR_ERR_NONE) return p.get_project_code;
  *out_project =
      c.null_out() || !p.project_present ? nullptr : hand_out_project(host);
  return c.code;
}

extern "C" lr_err sim_get_project_depth(lr_project_h project,
                                        uint8_t* out_depth) {
  Host& host = Host::current_or_die("get project depth");
  CallOutcome c = host.enter(call::kGetProjectDepth);
  if (c.fail_now()) return c.code;
  if (out_depth == nullptr) {
    host.violation("get_project_depth with no place for the depth");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (!project_is_valid(host, project, "get_project_depth")) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  const Project& p = host.project();
  if (p.get_project_depth_code != LR_ERR_NONE) return p.get_project_depth_code;
  *out_depth = c.null_out() ? uint8_t{0} : p.project_depth;
  return c.code;
}

// Value-initialised first, so a member not assigned here would be null.
const lr_proj_suite kProjSuite = [] {
  lr_proj_suite s{};
  s.get_project = &sim_get_project;
  s.get_project_depth = &sim_get_project_depth;
  return s;
}();

}  // namespace

void install_project_suite(Host& host) {
  // The suite is registered by address; kProjSuite has static storage and so outlives the host.
  host.suites().add(LR_PROJ_SUITE, LR_PROJ_SUITE_VERSION, &kProjSuite);
}

}  // namespace lumenrake::sim

/*
 * Sends commands to the effect's module and surrounds each with the session's bookkeeping.
 * Registration goes through plugin_data_entry(), and its callback stores what the effect declares;
 * the other commands go through send(), which fills the records from the project, runs the hooks,
 * calls filter_main() and takes the global data back. Both paths end in end_of_command_checks().
 * finish() closes the session with a setdown and a last look for things still held.
 */
#include <cstring>

#include "sim/call_names.h"
#include "sim/host_state.h"

namespace lumenrake::sim {
namespace {

// A null text becomes a violation and an empty string, so the rest of the registration is still
// recorded.
std::string text_or_violation(Host& host, const char* text, const char* what) {
  if (text == nullptr) {
    host.violation(std::string("registration with a null ") + what);
    return {};
  }
  return text;
}

extern "C" lr_err sim_register_effect(void* context, const char* name_key,
                                      const char* match_name,
                                      const char* category_key,
                                      const char* entry_point, uint32_t kind,
                                      int32_t interface_version,
                                      int32_t interface_subversion,
                                      int32_t registration_number) {
  // The callback has no Host argument, and `context` comes from the effect, so the host is found
  // through the thread and `context` is only compared.
  Host& host = Host::current_or_die("the registration callback");
  CallOutcome c =
      host.enter(call::kRegisterEffect,
                 ledger_args(match_name != nullptr ? match_name : "(null)"));
  // A fault in Code mode leaves no registration behind; in the other modes the record is stored
  // and the code returned at the end.
  if (c.fail_now()) return c.code;
  // The texts live for this call only: the host copies them.
  Registration r;
  r.name_key = text_or_violation(host, name_key, "name key");
  r.match_name = text_or_violation(host, match_name, "match name");
  r.category_key = text_or_violation(host, category_key, "category key");
  r.entry_point = text_or_violation(host, entry_point, "entry point");
  r.kind = kind;
  r.interface_version = interface_version;
  r.interface_subversion = interface_subversion;
  r.registration_number = registration_number;
  r.context_matched = context == &host.state_internal();
  host.state_internal().registrations.push_back(std::move(r));
  return c.code;
}

}  // namespace

const std::vector<Registration>& Host::registrations() const {
  return s_->registrations;
}

lr_err Host::register_effect() {
  // Has to be in place before the export runs, because sim_register_effect finds its host through
  // it.
  CurrentHostScope current(this);
  s_->in_command = true;
  ++s_->command_number;
  // The State pointer is the context that the callback later compares with what it receives.
  lr_err err = s_->module.plugin_data_entry()(s_.get(), &sim_register_effect);
  s_->in_command = false;
  s_->end_of_command_checks();
  return err;
}

lr_err Host::send(std::uint32_t selector, lr_world* output, void* extra) {
  State& s = *s_;
  // The input record, afresh from the project.
  const Project& p = s.project;
  s.in.effect_ref = &s.ref;
  s.in.current_time = p.current_time;
  s.in.time_step = p.time_step;
  s.in.time_scale = p.time_scale;
  s.in.width = p.layer_width;
  s.in.height = p.layer_height;
  s.in.downsample_x = {p.downsample_x.num, p.downsample_x.den};
  s.in.downsample_y = {p.downsample_y.num, p.downsample_y.den};
  // The same handle goes into both records, so an effect that leaves the output record's
  // global_data alone keeps what it had.
  s.in.global_data = s.global_data;
  // Set again for each command, since a before_next function may have changed or removed them for
  // the last one.
  s.in.utils = util_callbacks(s.options);
  s.in.suites = suite_access();
  s.in.origin_x = p.origin_x;
  s.in.origin_y = p.origin_y;
  // The output record: a fresh message and flags for every command.
  s.out.global_data = s.global_data;
  s.out.out_flags = 0;
  s.out.out_flags2 = 0;
  std::memset(s.out.message, 0, sizeof s.out.message);

  s.apply_param_values();
  lr_param_list list = param_list();

  CurrentHostScope current(this);
  s.in_command = true;
  ++s.command_number;
  // in_command is already true, so a `before` hook may call host ops without causing a violation.
  for (auto& h : s.hooks) {
    if (h.before) h.before(*this);
  }
  if (s.before_next) {
    // Moved out and cleared before the call, so it runs once and may itself set a function for the
    // following command.
    auto fn = std::move(s.before_next);
    s.before_next = nullptr;
    fn(s.in, s.out);
  }
  lr_err err =
      s.module.filter_main()(selector, &s.in, &s.out, list, output, extra);
  s.in_command = false;
  // The host keeps what the effect left as its global data.
  s.global_data = s.out.global_data;
  for (auto& h : s.hooks) {
    if (h.after) h.after(*this);
  }
  // Comes after global_data is taken over, or a handle the effect has just stored there would be
  // reported as leaked. The `after` hooks have run, so loans they took back no longer count.
  s.end_of_command_checks();
  return err;
}

lr_err Host::global_setup() {
  return send(LR_CMD_GLOBAL_SETUP);
}
lr_err Host::global_setdown() {
  return send(LR_CMD_GLOBAL_SETDOWN);
}
lr_err Host::about() {
  return send(LR_CMD_ABOUT);
}
lr_err Host::params_setup() {
  return send(LR_CMD_PARAMS_SETUP);
}
lr_err Host::user_changed_param() {
  return send(LR_CMD_USER_CHANGED_PARAM);
}
lr_err Host::update_params_ui() {
  return send(LR_CMD_UPDATE_PARAMS_UI);
}

void Host::finish() {
  // Non-null global data is what marks the effect as set up. The setdown goes first, so the effect
  // can dispose and release before the loops below look.
  if (s_->global_data != nullptr) global_setdown();
  for (auto& [h, e] : s_->handles) {
    if (!e.disposed && !e.leak_reported) {
      // Marked as reported, here and in the per-command checks, so one leaked handle gives one
      // violation even if finish() is called again.
      e.leak_reported = true;
      violation("handle " + e.memory->label() +
                " leaked at the end of the session");
    }
  }
  for (auto& d : s_->dictionaries) {
    if (!d->released) {
      d->released = true;
      violation("dictionary " + d->name + " never released");
    }
  }
  // The session is over: a planned fault that has not fired never will.
  s_->faults.clear();
}

}  // namespace lumenrake::sim

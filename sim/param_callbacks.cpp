/*
 * Serves the effect's parameter callbacks and the host's own view of the same slots. add_param
 * appends a slot with the host's copy of a record; checkout copies that record to the effect with
 * the value for the asked time and notes a loan, which checkin ends. Values come from the
 * keyframes or, ahead of the first key, from the base value. The setters and apply_param_values
 * write the value for the current time back into the slot's record, which param_list exposes to
 * the effect.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/call_names.h"
#include "sim/host_state.h"

namespace lumenrake::sim {
namespace {

// Loans are kept under text keys, so a record is identified by its printed address; checkout and
// checkin must both build the key here.
std::string address_key(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// With keys at 10 and 20, time 15 finds the key at 20 and steps back to 10, time 20 finds the end
// and steps back to 20, and time 5 finds the first key, which has nothing before it, so the base
// value applies.
double value_at(const ParamSlot& slot, std::int32_t time) {
  // Step interpolation: the latest key at or before the time.
  auto it = slot.keys.upper_bound(time);
  if (it == slot.keys.begin()) return slot.base_value;
  return std::prev(it)->second;
}

extern "C" lr_err sim_checkout_param(lr_effect_ref ref, int32_t index,
                                     int32_t time, int32_t time_step,
                                     uint32_t time_scale, lr_param_def* out) {
  Host& host = Host::from_ref(ref);
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kCheckoutParam,
                             ledger_args(index, "t=" + std::to_string(time)));
  if (c.fail_now()) return c.code;
  if (out == nullptr) {
    host.violation("checkout_param into a null record");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (index < 0 || std::size_t(index) >= s.params.size()) {
    host.violation("checkout_param of parameter " + std::to_string(index) +
                   ", which does not exist");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // The zeroed record is not lent, so the effect has nothing to check in for it; a checkin would
  // be reported as a violation.
  if (c.null_out()) {
    std::memset(out, 0, sizeof *out);
    return c.code;
  }
  (void)time_step;
  (void)time_scale;
  // The value is worked out for the requested time and stored in the effect's copy, so a checkout
  // at another time leaves the host's record at the current time. The copied text pointers still
  // lead to the slot's strings.
  const ParamSlot& slot = s.params[std::size_t(index)];
  *out = slot.record;
  if (slot.record.type != LR_PARAM_TYPE_LAYER) {
    store_param_value(*out, value_at(slot, time));
  }
  // The loan is tied to the address of the effect's record: checkin has to pass that same record,
  // not a copy of it.
  host.lend("param", address_key(out));
  s.checked_out.push_back(out);
  return c.code;
}

extern "C" lr_err sim_checkin_param(lr_effect_ref ref, lr_param_def* param) {
  Host& host = Host::from_ref(ref);
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kCheckinParam,
                             ledger_args(param != nullptr ? param->id : -1));
  // A checkin takes the record back even when it reports a failure: the
  // effect has nothing else to do with it.
  if (!host.take_back("param", address_key(param))) {
    host.violation(
        "checkin_param of a record that is not checked out "
        "(never, or already checked in)");
  } else {
    auto& co = s.checked_out;
    // erase needs an element that exists. Checkout lends and lists an address together, so a loan
    // just taken back has its entry here; one entry goes per checkin, even if the same record was
    // checked out twice.
    co.erase(std::find(co.begin(), co.end(), param));
  }
  return c.code;
}

extern "C" lr_err sim_add_param(lr_effect_ref ref, int32_t index,
                                lr_param_def* def) {
  Host& host = Host::from_ref(ref);
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kAddParam,
                             ledger_args(index, def != nullptr ? def->id : -1));
  if (c.fail_now()) return c.code;
  if (def == nullptr) {
    host.violation("add_param with a null record");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // With three parameters present, -1 and 3 both append, while 1 is refused. Other negative
  // indexes become huge as std::size_t and are refused too.
  if (index != -1 && std::size_t(index) != s.params.size()) {
    host.violation("add_param at index " + std::to_string(index) +
                   ": only appending (-1) is served");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // Reported but not refused: the parameter is still added, and the host's copy of the name is cut
  // to fit by the terminator written below.
  if (strnlen(def->name, sizeof def->name) == sizeof def->name) {
    host.violation("add_param with a name that is not terminated");
  }
  // The record and the texts it points at are valid during the call only.
  ParamSlot& slot = s.params.emplace_back();
  // Filled in place in the deque, because the record is about to point into the slot's own
  // strings. A short text may lie inside the string object itself, so moving the slot afterwards
  // could leave that pointer dangling.
  slot.record = *def;
  slot.record.name[sizeof slot.record.name - 1] = '\0';
  if (def->type == LR_PARAM_TYPE_POPUP) {
    if (def->u.popup.items != nullptr) {
      slot.items = def->u.popup.items;
    } else {
      host.violation("add_param of a popup without an item list");
    }
    // Set even when the effect gave no list, so that the host's record points at an empty string
    // instead of null.
    slot.record.u.popup.items = slot.items.c_str();
  } else if (def->type == LR_PARAM_TYPE_CHECKBOX) {
    if (def->u.checkbox.label != nullptr) {
      slot.label = def->u.checkbox.label;
    } else {
      host.violation("add_param of a checkbox without a label");
    }
    slot.record.u.checkbox.label = slot.label.c_str();
  }
  // The value the effect put in its record becomes the one used until a key or set_param changes
  // it; types without a value field here give 0.
  slot.base_value = read_param_value(slot.record);
  return c.code;
}

extern "C" lr_err sim_register_ui(lr_effect_ref ref, lr_custom_ui_info* info) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(call::kRegisterUi);
  if (c.fail_now()) return c.code;
  if (info == nullptr) {
    host.violation("register_ui with a null record");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // Stored by value, so the effect's record itself need not outlive the call.
  host.state_internal().custom_ui.push_back(*info);
  return c.code;
}

}  // namespace

void install_param_callbacks(lr_callbacks& callbacks) {
  callbacks.checkout_param = &sim_checkout_param;
  callbacks.checkin_param = &sim_checkin_param;
  callbacks.add_param = &sim_add_param;
  callbacks.register_ui = &sim_register_ui;
}

// Popup and checkbox values are integers, so a fraction is cut toward zero: 2.9 is stored as 2.
// Types not listed are left untouched, which lets the setters call this for a layer too.
void store_param_value(lr_param_def& record, double value) {
  switch (record.type) {
    case LR_PARAM_TYPE_POPUP:
      record.u.popup.value = std::int32_t(value);
      break;
    case LR_PARAM_TYPE_CHECKBOX:
      record.u.checkbox.value = std::int32_t(value);
      break;
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      record.u.slider.value = value;
      break;
    default:
      break;
  }
}

double read_param_value(const lr_param_def& record) {
  switch (record.type) {
    case LR_PARAM_TYPE_POPUP:
      return record.u.popup.value;
    case LR_PARAM_TYPE_CHECKBOX:
      return record.u.checkbox.value;
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      return record.u.slider.value;
    default:
      return 0;
  }
}

void Host::State::apply_param_values() {
  for (auto& slot : params) {
    if (slot.record.type == LR_PARAM_TYPE_LAYER) continue;
    store_param_value(slot.record, value_at(slot, project.current_time));
  }
}

// ----------------------------------------------------------- the view

namespace {

// A bad index from the host's own side throws, whereas the callbacks above record a violation and
// return an error code to the effect.
ParamSlot& slot_of(std::deque<ParamSlot>& params, int index) {
  if (index < 0 || std::size_t(index) >= params.size()) {
    throw std::out_of_range("no parameter " + std::to_string(index));
  }
  return params[std::size_t(index)];
}

}  // namespace

int Host::param_count() const {
  return int(s_->params.size());
}

const lr_param_def& Host::param(int index) const {
  return slot_of(s_->params, index).record;
}

lr_param_def& Host::param_record(int index) {
  return slot_of(s_->params, index).record;
}

const std::string& Host::param_items(int index) const {
  return slot_of(s_->params, index).items;
}

const std::string& Host::param_label(int index) const {
  return slot_of(s_->params, index).label;
}

// Keys take precedence over the base value. With a key of 5 at time 0 and the current time 0,
// setting 3 leaves the record at 5, and the 3 shows only at times before 0.
void Host::set_param(int index, double value) {
  ParamSlot& slot = slot_of(s_->params, index);
  slot.base_value = value;
  store_param_value(slot.record, value_at(slot, s_->project.current_time));
}

void Host::set_param_at(int index, std::int32_t time, double value) {
  ParamSlot& slot = slot_of(s_->params, index);
  // A second value for the same time replaces the first.
  slot.keys[time] = value;
  store_param_value(slot.record, value_at(slot, s_->project.current_time));
}

double Host::param_value_at(int index, std::int32_t time) const {
  return value_at(slot_of(s_->params, index), time);
}

bool Host::control_enabled(int index) const {
  const ParamSlot& slot = slot_of(s_->params, index);
  // What the effect last told through tell_ui_flags wins over the flags in its record, so changing
  // the record alone does not alter the answer once it has told any.
  std::uint32_t flags = slot.told_flags.value_or(slot.record.ui_flags);
  return (flags & LR_UI_FLAG_DISABLED) == 0;
}

void Host::tell_ui_flags(int index, std::uint32_t ui_flags) {
  slot_of(s_->params, index).told_flags = ui_flags;
}

const std::vector<lr_custom_ui_info>& Host::custom_ui() const {
  return s_->custom_ui;
}

// The array belongs to the host and is rebuilt on each call, so an earlier result must not be used
// after another call. The records it points at stay where they are.
lr_param_list Host::param_list() {
  s_->list.clear();
  for (auto& slot : s_->params) s_->list.push_back(&slot.record);
  return s_->list.data();
}

}  // namespace lumenrake::sim

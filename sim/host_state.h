#pragma once

// The inner state of a Host, shared by the files that serve its callbacks.
// Not for tests: they use host.h.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "sim/host.h"

// What an effect reference points at: host-owned, recognised by its magic.
struct lr_effect_ref_s {
  std::uint64_t magic;
  lumenrake::sim::Host* host;
};

namespace lumenrake::sim {

inline constexpr std::uint64_t kEffectRefMagic = 0x4C554D52'45464652ull;
inline constexpr std::uint64_t kDictionaryMagic = 0x4C554D52'44494354ull;

struct ParamSlot {
  lr_param_def record{};  // the host's record; the list points at it
  std::string items;      // the host's copy of the popup item text
  std::string label;      // the host's copy of the checkbox label
  double base_value = 0;  // the value without keyframes
  std::map<std::int32_t, double> keys;
  std::optional<std::uint32_t> told_flags;
};

struct HostDictionary {
  std::uint64_t magic = kDictionaryMagic;
  std::string name;
  std::size_t count = 0;  // entries the descriptor names, closing one too
  std::vector<std::string> keys;
  std::vector<std::string> defaults;
  bool released = false;
};

struct HandleEntry {
  std::unique_ptr<void*> cell;  // the handle is the cell's address
  std::unique_ptr<GuardedBuffer> memory;
  bool disposed = false;
  bool leak_reported = false;
};

struct Host::State {
  State(Host& host, const Module& m, HostOptions o)
      : self(host), module(m), options(o) {}

  Host& self;
  const Module& module;
  const HostOptions options;
  lr_effect_ref_s ref{kEffectRefMagic, nullptr};

  Project project;
  lr_in_data in{};
  lr_out_data out{};
  lr_handle global_data = nullptr;  // what the effect left in the out record
  std::function<void(lr_in_data&, lr_out_data&)> before_next;

  std::vector<Registration> registrations;

  std::deque<ParamSlot> params;  // a deque: records never move
  std::vector<lr_param_def*> list;
  std::vector<lr_custom_ui_info> custom_ui;
  std::vector<lr_param_def*> checked_out;  // records handed out, by address

  std::vector<std::unique_ptr<HostDictionary>> dictionaries;
  std::map<int, std::string> translations;
  std::string lookup_error_text = "<<no such dictionary string>>";

  SuiteRegistry suites;
  Ledger ledger;
  FaultPlan faults;

  std::vector<std::string> violations;
  std::set<const void*> damage_reported;
  std::map<std::pair<std::string, std::string>, int> loans;

  std::vector<std::unique_ptr<PixelWorld>> worlds;
  std::vector<std::unique_ptr<RowBuffer>> rows;
  std::deque<std::unique_ptr<RowBuffer>> retired_rows;
  std::map<lr_handle, HandleEntry> handles;

  std::map<std::type_index, std::shared_ptr<void>> extensions;
  std::vector<CommandHooks> hooks;

  bool in_command = false;
  int command_number = 0;

  // Apply each parameter's value at the current time to its record.
  void apply_param_values();
  void check_memory();
  void end_of_command_checks();
};

// Makes a host the thread's current host for the span of one export call.
class CurrentHostScope {
 public:
  explicit CurrentHostScope(Host* host);
  ~CurrentHostScope();
  CurrentHostScope(const CurrentHostScope&) = delete;
  CurrentHostScope& operator=(const CurrentHostScope&) = delete;

 private:
  Host* previous_;
};

// Tables of the callbacks, filled by the files that serve them.
void install_param_callbacks(lr_callbacks& callbacks);
void install_dictionary_callbacks(lr_callbacks& callbacks);
// The utility callbacks, math ones recorded or not as the options say.
const lr_util_callbacks* util_callbacks(const HostOptions& options);
const lr_suite_access* suite_access();

// Writes `value` into the value field of a record of any parameter type.
void store_param_value(lr_param_def& record, double value);
double read_param_value(const lr_param_def& record);

}  // namespace lumenrake::sim

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "lumenrake_host.h"
#include "sim/fault_plan.h"
#include "sim/guarded_buffer.h"
#include "sim/host_options.h"
#include "sim/ledger.h"
#include "sim/module.h"
#include "sim/pixel_world.h"
#include "sim/project.h"
#include "sim/suite_registry.h"

namespace lumenrake::sim {

class Host;

// One call of the registration callback, with its texts copied.
struct Registration {
  std::string name_key;
  std::string match_name;
  std::string category_key;
  std::string entry_point;
  std::uint32_t kind = 0;
  std::int32_t interface_version = 0;
  std::int32_t interface_subversion = 0;
  std::int32_t registration_number = 0;
  bool context_matched = false;  // the context came back as the host gave it
};

// Hooks run around every command, for per-command state of other files.
struct CommandHooks {
  std::function<void(Host&)> before;  // after the records are prepared
  std::function<void(Host&)> after;   // before the pairing checks
};

// One host session over a loaded module: the records, the parameters, the
// project, the worlds, the dictionary, the suites, the ledger, the fault
// plan and the pairing checks. Several sessions may run at once on
// different threads over one Module.
class Host {
 public:
  explicit Host(const Module& module, HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ------------------------------------------------------------ project
  Project& project();
  const Project& project() const;

  // The records; the host refreshes the input record from the project and
  // resets the output record's message and flags before every command.
  lr_in_data& in();
  lr_out_data& out();
  const lr_out_data& out() const;
  // Runs once, just before the next command, after the host has prepared
  // the records: to preset out flags, take away the suite access table...
  void before_next_command(std::function<void(lr_in_data&, lr_out_data&)> fn);
  std::string message() const;  // the output record's message buffer

  // How strict this session is about the memory it hands out.
  const HostOptions& options() const;

  // ----------------------------------------------------------- commands
  // Each command prepares the records, sets this host as the thread's
  // current host, calls the export, then checks guards and pairings.
  lr_err register_effect();
  const std::vector<Registration>& registrations() const;
  lr_err global_setup();
  lr_err global_setdown();
  lr_err about();
  lr_err params_setup();
  lr_err user_changed_param();
  lr_err update_params_ui();
  lr_err send(std::uint32_t selector, lr_world* output = nullptr,
              void* extra = nullptr);
  // Sends global setdown when the effect is set up, then reports whatever
  // the session still holds (handles, the dictionary) as leaked, and ends
  // the fault plan.
  void finish();
  bool in_command() const;
  // Commands sent so far; the ordinal of the current or last one.
  int command_number() const;

  // --------------------------------------------------------- parameters
  // Parameter 0 (the input layer) exists from the start; parameter setup
  // appends the rest.
  int param_count() const;
  const lr_param_def& param(int index) const;
  lr_param_def& param_record(int index);  // the host's record, in place
  // The popup item text and checkbox label the host copied at add param.
  const std::string& param_items(int index) const;
  const std::string& param_label(int index) const;
  // The value now (popup or checkbox: the integer, slider: the double).
  void set_param(int index, double value);
  // A keyframe: from `time` on (until a later key) the value is `value`.
  void set_param_at(int index, std::int32_t time, double value);
  double param_value_at(int index, std::int32_t time) const;
  // Whether the control shows enabled: the UI flags the host was last told
  // through update parameter UI, else the record's own.
  bool control_enabled(int index) const;
  // For the param utils suite: records the UI flags the host was told.
  void tell_ui_flags(int index, std::uint32_t ui_flags);
  // The custom-UI records registered, in order.
  const std::vector<lr_custom_ui_info>& custom_ui() const;
  // The parameter list as handed to FilterMain (rebuilt per command).
  lr_param_list param_list();

  // --------------------------------------------------------- dictionary
  // A translated text that lookup gives for `index` from now on.
  void translate(int index, std::string text);
  bool dictionary_registered() const;
  std::string dictionary_name() const;
  // The default texts (after '=') of the registered keys, by index.
  std::vector<std::string> dictionary_defaults() const;
  // The whole keys ("$$$/...=text") of the registered dictionary.
  std::vector<std::string> dictionary_keys() const;

  // -------------------------------------------------------- suites, log
  SuiteRegistry& suites();
  Ledger& ledger();
  FaultPlan& faults();

  // The top of every host op: records the call in the ledger (name,
  // qualifier, arguments) and consults the fault plan (by name and by
  // name:qualifier). Ops other files add call it first:
  //   CallOutcome c = host.enter(call::kChannelCount, ledger_args(index));
  //   if (c.fail_now()) return c.code;
  //   if (c.null_out()) { *out = 0; return c.code; }
  //   ... work ...; return c.code;
  CallOutcome enter(std::string_view name, std::string args = {},
                    std::string_view qualifier = {});

  // ----------------------------------------------------- pairing checks
  void violation(std::string text);
  // Every violation so far, any guard damage now, and every planned fault
  // of an ended plan (cleared, or the session finished) that never fired;
  // empty is good.
  std::vector<std::string> check();
  // As check(), and forgets them: for tests that provoke a violation.
  std::vector<std::string> take_violations();
  // Lends the effect something it must give back within the command
  // (`kind` "suite", "param", "chunk"...; `key` tells which). Whatever is
  // still lent when a command returns is a violation.
  void lend(std::string kind, std::string key);
  // Takes it back; false (and nothing changes) when it was not lent.
  bool take_back(std::string_view kind, std::string_view key);
  int lent(std::string_view kind) const;

  // ------------------------------------------------------ host memory
  // A new world that the host knows (fill finds its depth); it lives until
  // released or the host ends, and is guard-checked after each command.
  PixelWorld& new_world(int depth, std::int32_t width, std::int32_t height,
                        WorldLayout layout = {}, std::string label = "world");
  void release_world(PixelWorld& world);
  PixelWorld* find_world(const lr_world* world);
  // Rows of host memory (chunk data), guard-checked after each command.
  RowBuffer& new_rows(std::int64_t row_length, std::int32_t height,
                      std::int32_t row_bytes, std::string label);
  // Rows laid out for a chunk of the project: its packed bytes copied row
  // by row, `row_bytes` apart (bytes missing from the chunk read as zero).
  RowBuffer& new_chunk_rows(const ChannelChunk& chunk, std::string label);
  // Ends the effect's right to the rows: poisoned now, later freed (in an
  // ASan build, or when the options keep no retired chunks, freed at once).
  void retire_rows(RowBuffer& rows);
  int live_handles() const;

  // --------------------------------------------------------- extensions
  // Per-host state that other files keep (created on first use).
  template <typename T>
  T& state() {
    auto& slot = extension_slot(std::type_index(typeid(T)));
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  void add_command_hooks(CommandHooks hooks);

  // ----------------------------------------------------- finding a host
  lr_effect_ref effect_ref() const;
  // The host that owns an effect reference; a foreign reference is a
  // violation of the current host (aborts when there is none).
  static Host& from_ref(lr_effect_ref ref);
  // The host whose command runs on this thread, or null.
  static Host* current();
  // As current(), aborting with a message when no command runs.
  static Host& current_or_die(const char* op);

  struct State;
  State& state_internal() { return *s_; }

 private:
  std::shared_ptr<void>& extension_slot(std::type_index type);
  std::unique_ptr<State> s_;
};

}  // namespace lumenrake::sim

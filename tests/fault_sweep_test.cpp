// Every host call of every command of a whole session, failed once.
//
// A successful session is recorded first; its ledger names the calls each
// command makes. Then, per call, a fresh session runs up to that command and
// the host makes exactly that call fail (its n-th use) while the command
// runs. What the host must see afterwards comes from the rules below: the
// result code, the message with the display-error flag, the
// parameter-change flag, whether the info panel showed anything, and the
// pairing checks. A call the rules do not know fails the sweep, so new host
// calls in the effect need a rule before they pass.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/events.h"
#include "sim/info_panel.h"
#include "sim/render_commands.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

// A host failure code the effect never makes itself.
constexpr lr_err kFault = 77;

constexpr const char* kSetupFailed = "Lumenrake could not be initialized.";
constexpr const char* kChannelNotAvailable = "Channel not available.";
constexpr const char* kDefaultAcquire = "Not able to acquire Tandry Suite.";
constexpr const char* kMultiChannel = "Cannot acquire multi-channel suite.";

constexpr std::int32_t kWidth = 12;
constexpr std::int32_t kHeight = 8;

// ------------------------------------------------------------ the session

// What kind of command a step of the session is; the rules name these.
enum Kind : unsigned {
  kRegistration = 1u << 0,
  kGlobalSetup = 1u << 1,
  kAbout = 1u << 2,
  kParamsSetup = 1u << 3,
  kParamChange = 1u << 4,
  kRender = 1u << 5,  // render command and smart render
  kPreRender = 1u << 6,
  kEvent = 1u << 7,
  kGlobalSetdown = 1u << 8,
  kAnyCommand = ~0u,
};

struct Command {
  const char* name;
  Kind kind;
  void (*prepare)(Host&);  // the state it needs, set before it, never failed
  lr_err (*send)(Host&);
};

void smart_pre_render(Host& host) {
  send_smart_pre_render(host);
}

// Channel 3 greys out all six controls (the layer's source item is of kind
// 2), depth with anti-alias on brings five back: between them every
// control's state changes once each way.
const Command kSession[] = {
    {"Registration", kRegistration, nullptr,
     [](Host& h) { return h.register_effect(); }},
    {"GlobalSetup", kGlobalSetup, nullptr,
     [](Host& h) { return h.global_setup(); }},
    {"About", kAbout, nullptr, [](Host& h) { return h.about(); }},
    {"ParamsSetup", kParamsSetup, nullptr,
     [](Host& h) { return h.params_setup(); }},
    {"UserChangedParam", kParamChange,
     [](Host& h) { h.set_param(LR_PARAM_CHANNEL, LR_POPUP_TEXTURE_UV); },
     [](Host& h) { return h.user_changed_param(); }},
    {"UpdateParamsUi", kParamChange,
     [](Host& h) {
       h.set_param(LR_PARAM_CHANNEL, LR_POPUP_DEPTH);
       h.set_param(LR_PARAM_ANTI_ALIAS, 1);
     },
     [](Host& h) { return h.update_params_ui(); }},
    {"Render8", kRender, nullptr,
     [](Host& h) { return send_render(h, 8).code; }},
    {"Render16", kRender, nullptr,
     [](Host& h) { return send_render(h, 16).code; }},
    {"SmartPreRender", kPreRender, nullptr,
     [](Host& h) { return send_smart_pre_render(h).code; }},
    {"SmartRender8", kRender, smart_pre_render,
     [](Host& h) { return send_smart_render(h, 8).code; }},
    {"SmartRender16", kRender, smart_pre_render,
     [](Host& h) { return send_smart_render(h, 16).code; }},
    {"SmartRender32", kRender, smart_pre_render,
     [](Host& h) { return send_smart_render(h, 32).code; }},
    {"ClickLayerWindow", kEvent,
     [](Host& h) { h.project().window_kind = LR_WINDOW_LAYER; },
     [](Host& h) { return click(h, 3, 2); }},
    {"ClickCompWindow", kEvent,
     [](Host& h) { h.project().window_kind = LR_WINDOW_COMP; },
     [](Host& h) { return click(h, 3, 2); }},
    {"GlobalSetdown", kGlobalSetdown, nullptr,
     [](Host& h) { return h.global_setdown(); }},
};

// A layer whose two depth channels cover the frame, with a source item of
// kind 2 in a float project: every command runs its whole chain of calls.
void build_project(Host& host) {
  Project& p = host.project();
  p.layer_width = kWidth;
  p.layer_height = kHeight;
  p.origin_x = 1;
  p.origin_y = 1;
  p.source_item_kind = LR_ITEM_KIND_3D;
  p.project_depth = LR_PROJECT_DEPTH_FLOAT;
  std::vector<float> depths(std::size_t(kWidth * kHeight));
  for (std::size_t i = 0; i < depths.size(); ++i) depths[i] = float(i) * 10.0f;
  for (std::uint32_t type : {LR_CHANNEL_DEPTH, LR_CHANNEL_DEPTH_AA}) {
    AuxChannel c;
    c.channel_type = type;
    c.default_chunk = ChannelChunk::floats(kWidth, kHeight, 1, depths);
    p.channels.push_back(std::move(c));
  }
  // Per-pixel calls are failed like any other: record them all.
  host.ledger().set_quiet("absolute", false);
}

// What the host sees after one command.
struct Seen {
  lr_err code = LR_ERR_NONE;
  std::string message;
  bool display_error = false;
  bool param_changed = false;
  bool shown = false;  // the info panel showed a pair of lines
  std::vector<LedgerEntry> calls;
};

// Runs the session up to step `index` without faults, then that step with
// the fault plan armed by `arm`.
template <typename Arm>
Seen run_step(Host& host, std::size_t index, Arm arm) {
  build_project(host);
  for (std::size_t i = 0; i < index; ++i) {
    if (kSession[i].prepare != nullptr) kSession[i].prepare(host);
    EXPECT_EQ(kSession[i].send(host), LR_ERR_NONE) << kSession[i].name;
  }
  const Command& command = kSession[index];
  if (command.prepare != nullptr) command.prepare(host);
  host.ledger().clear();
  arm(host.faults());
  const std::size_t shown_before = info_panel(host).shown.size();
  Seen seen;
  seen.code = command.send(host);
  host.faults().clear();
  seen.message = host.message();
  seen.display_error = (host.out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR) != 0;
  seen.param_changed = (host.out().out_flags & LR_OUT_FLAG_PARAM_CHANGED) != 0;
  seen.shown = info_panel(host).shown.size() > shown_before;
  seen.calls = host.ledger().entries();
  return seen;
}

// ---------------------------------------------------------- the faults

enum Mode : unsigned {
  kCode = 1u << 0,        // the call gives a code and does nothing
  kNullOut = 1u << 1,     // acquire suite: code 0 and no table
  kCodeAndOut = 1u << 2,  // acquire suite: a code and a table
  kAnyMode = kCode | kNullOut | kCodeAndOut,
};

struct Fault {
  LedgerEntry call;
  std::string key;  // the fault plan's key
  int nth;          // which use of the key
  Mode mode;
  lr_err code;

  std::string text() const {
    const std::string answer = mode == kCode      ? "code "
                               : mode == kNullOut ? "no table, code "
                                                  : "a table, code ";
    return call.text() + " (use " + std::to_string(nth) + " of " + key +
           "): " + answer + std::to_string(code);
  }
  FaultMode fault_mode() const {
    return mode == kCode      ? FaultMode::Code
           : mode == kNullOut ? FaultMode::NullOut
                              : FaultMode::CodeAndOut;
  }
};

// One fault per call of the successful run; acquire suite also gives code 0
// without a table, and a code with a table.
std::vector<Fault> faults_for(const std::vector<LedgerEntry>& calls) {
  std::vector<Fault> faults;
  std::map<std::string, int> uses;
  for (const LedgerEntry& call : calls) {
    const std::string key =
        call.qualifier.empty() ? call.name : call.name + ":" + call.qualifier;
    const int nth = ++uses[key];
    faults.push_back({call, key, nth, kCode, kFault});
    if (call.name == "acquire_suite") {
      faults.push_back({call, key, nth, kNullOut, LR_ERR_NONE});
      faults.push_back({call, key, nth, kCodeAndOut, kFault});
    }
  }
  return faults;
}

// ------------------------------------------------------ what must follow

enum class Result { AsWithout, Injected, Fixed };
enum class Flag { AsWithout, Set, Clear };

struct Outcome {
  Result result = Result::AsWithout;
  lr_err fixed = LR_ERR_NONE;
  // The message; null: as without the fault. A message comes with the
  // display-error flag, none ("") without it.
  const char* message = nullptr;
  Flag param_changed = Flag::AsWithout;
  Flag shown = Flag::AsWithout;
};

struct Rule {
  unsigned commands;
  const char* call;
  const char* qualifier;  // null: any
  unsigned modes;
  Outcome outcome;
};

constexpr Outcome kAsWithout{};
constexpr Outcome kInjected{.result = Result::Injected, .message = ""};

// Read top to bottom; the first rule that matches decides.
const Rule kRules[] = {
    // Registration hands the host's code back and writes nothing.
    {kRegistration, "register_effect", nullptr, kCode, kInjected},

    // Global setup: the fixed failure text, no global data; the dictionary
    // is released when it was registered.
    {kGlobalSetup,
     "dictionary_register",
     nullptr,
     kCode,
     {.result = Result::Injected, .message = kSetupFailed}},
    {kGlobalSetup,
     "new_handle",
     nullptr,
     kCode,
     {.result = Result::Fixed,
      .fixed = LR_ERR_OUT_OF_MEMORY,
      .message = kSetupFailed}},

    // Lookups give no code; without a text the default one stands in,
    // which is what this session shows anyway.
    {kAnyCommand, "dictionary_lookup", nullptr, kCode, kAsWithout},
    // The about text goes through the format callback alone: a host that
    // refuses it leaves no message, and the about command still gives 0.
    {kAbout, "format", nullptr, kCode, {.message = ""}},

    // Parameter setup ends at the first failing add parameter; register
    // custom UI's code is the result.
    {kParamsSetup, "add_param", nullptr, kCode, kInjected},
    {kParamsSetup, "register_ui", nullptr, kCode, kInjected},
    {kParamsSetup, "copy", nullptr, kCode, kAsWithout},

    // Control enabling. Direct use of the param utils suite hands back a
    // non-zero code; code 0 without a table cannot show the change (516).
    {kParamChange, "acquire_suite", LR_PARAM_UTILS_SUITE, kCode | kCodeAndOut,
     kInjected},
    {kParamChange,
     "acquire_suite",
     LR_PARAM_UTILS_SUITE,
     kNullOut,
     {.result = Result::Fixed,
      .fixed = LR_ERR_BAD_CALLBACK_PARAM,
      .message = ""}},
    // A suite scope that cannot be made: 13, past the parameter-change flag.
    {kParamChange,
     "acquire_suite",
     LR_INTERFACE_SUITE,
     kAnyMode,
     {.result = Result::Fixed,
      .fixed = LR_ERR_SUITE_MISSING,
      .message = "",
      .param_changed = Flag::Clear}},
    {kParamChange,
     "acquire_suite",
     LR_LAYER_SUITE,
     kAnyMode,
     {.result = Result::Fixed,
      .fixed = LR_ERR_SUITE_MISSING,
      .message = "",
      .param_changed = Flag::Clear}},
    {kParamChange,
     "acquire_suite",
     LR_ITEM_SUITE,
     kAnyMode,
     {.result = Result::Fixed,
      .fixed = LR_ERR_SUITE_MISSING,
      .message = "",
      .param_changed = Flag::Clear}},
    // The project suite goes through the reporting acquire: a table in hand
    // counts whatever the code.
    {kParamChange,
     "acquire_suite",
     LR_PROJ_SUITE,
     kCode | kNullOut,
     {.result = Result::Fixed,
      .fixed = LR_ERR_BAD_CALLBACK_PARAM,
      .message = kDefaultAcquire}},
    {kParamChange, "acquire_suite", LR_PROJ_SUITE, kCodeAndOut, kAsWithout},
    {kParamChange, "get_project", nullptr, kCode, kInjected},
    {kParamChange, "get_project_depth", nullptr, kCode, kInjected},
    // Codes not examined: the outputs are relied on, the result stands.
    {kParamChange, "update_param_ui", nullptr, kCode, kAsWithout},
    {kParamChange, "get_effect_layer", nullptr, kCode, kAsWithout},
    {kParamChange, "get_layer_source_item", nullptr, kCode, kAsWithout},
    {kParamChange, "get_item_kind", nullptr, kCode, kAsWithout},

    // Render paths and the channel render: the first non-zero code, no
    // message but the channel suite's.
    {kPreRender, "checkout_layer", nullptr, kCode, kInjected},
    {kRender, "checkout_layer_pixels", nullptr, kCode, kInjected},
    {kRender, "checkout_output", nullptr, kCode, kInjected},
    {kRender, "checkout_param", nullptr, kCode, kInjected},
    {kRender, "checkin_param", nullptr, kCode, kInjected},
    {kRender, "fill", nullptr, kCode, kInjected},
    {kRender,
     "acquire_suite",
     LR_CHANNEL_SUITE,
     kCode | kNullOut,
     {.result = Result::Fixed,
      .fixed = LR_ERR_BAD_CALLBACK_PARAM,
      .message = kChannelNotAvailable}},
    {kRender, "acquire_suite", LR_CHANNEL_SUITE, kCodeAndOut, kAsWithout},
    {kRender, "channel_count", nullptr, kCode, kInjected},
    {kRender, "channel_find", nullptr, kCode, kInjected},
    {kRender, "channel_checkout", nullptr, kCode, kInjected},
    {kRender, "channel_checkin", nullptr, kCode, kInjected},
    // The absolute value gives no code; the range test still finds the
    // range non-empty.
    {kRender, "absolute", nullptr, kCode, kAsWithout},

    // The event command gives 0 whatever the readout met; the readout
    // shows nothing after a failure.
    {kEvent,
     "acquire_suite",
     nullptr,
     kCode | kNullOut,
     {.message = kMultiChannel, .shown = Flag::Clear}},
    {kEvent, "acquire_suite", nullptr, kCodeAndOut, kAsWithout},
    {kEvent, "channel_find", nullptr, kCode, {.shown = Flag::Clear}},
    {kEvent, "channel_checkout", nullptr, kCode, {.shown = Flag::Clear}},
    {kEvent, "channel_checkin", nullptr, kCode, {.shown = Flag::Clear}},
    {kEvent, "info_draw_text", nullptr, kCode, {.shown = Flag::Clear}},
    // Conversion codes are not examined: the point as left is shown.
    {kEvent, "window_to_source", nullptr, kCode, kAsWithout},
    {kEvent, "comp_to_layer", nullptr, kCode, kAsWithout},

    // Release suite's code is never examined.
    {kAnyCommand, "release_suite", nullptr, kCode, kAsWithout},

    // Global setdown gives 0 and frees the global data all the same.
    {kGlobalSetdown, "dictionary_release", nullptr, kCode, kAsWithout},
    {kGlobalSetdown, "dispose_handle", nullptr, kCode, kAsWithout},
};

const Rule* rule_for(Kind kind, const Fault& fault) {
  for (const Rule& r : kRules) {
    if ((r.commands & kind) == 0 || (r.modes & fault.mode) == 0) continue;
    if (fault.call.name != r.call) continue;
    if (r.qualifier != nullptr && fault.call.qualifier != r.qualifier) {
      continue;
    }
    return &r;
  }
  return nullptr;
}

bool expected_flag(Flag flag, bool without) {
  return flag == Flag::AsWithout ? without : flag == Flag::Set;
}

void expect_outcome(const Outcome& o, const Fault& fault, const Seen& without,
                    const Seen& seen) {
  const lr_err code = o.result == Result::AsWithout  ? without.code
                      : o.result == Result::Injected ? fault.code
                                                     : o.fixed;
  EXPECT_EQ(seen.code, code);
  if (o.message == nullptr) {
    EXPECT_EQ(seen.message, without.message);
    EXPECT_EQ(seen.display_error, without.display_error);
  } else {
    EXPECT_EQ(seen.message, o.message);
    EXPECT_EQ(seen.display_error, *o.message != '\0');
  }
  EXPECT_EQ(seen.param_changed,
            expected_flag(o.param_changed, without.param_changed));
  EXPECT_EQ(seen.shown, expected_flag(o.shown, without.shown));
}

// ---------------------------------------------------------------- sweep

class FaultSweepTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultSweepTest, EveryCallFailedOnce) {
  const std::size_t index = GetParam();
  const Command& command = kSession[index];

  Host clean(shared_module());
  const Seen without = run_step(clean, index, [](FaultPlan&) {});
  ASSERT_EQ(without.code, LR_ERR_NONE);
  ASSERT_FALSE(without.calls.empty()) << "the command makes no host call";
  clean.finish();
  ASSERT_TRUE(clean.check().empty()) << joined(clean.check());

  for (const Fault& fault : faults_for(without.calls)) {
    SCOPED_TRACE(std::string(command.name) + ": " + fault.text());
    const Rule* rule = rule_for(command.kind, fault);
    if (rule == nullptr) {
      ADD_FAILURE() << "no rule says what follows this failure";
      continue;
    }
    Host host(shared_module());
    const Seen seen = run_step(host, index, [&](FaultPlan& plan) {
      plan.fail(fault.key, fault.nth, fault.code, fault.fault_mode());
    });
    expect_outcome(rule->outcome, fault, without, seen);
    EXPECT_TRUE(host.check().empty())
        << "after the command:" << joined(host.check());
    host.finish();
    EXPECT_TRUE(host.check().empty())
        << "at the end of the session:" << joined(host.check());
  }
}

INSTANTIATE_TEST_SUITE_P(Session, FaultSweepTest,
                         ::testing::Range(std::size_t{0}, std::size(kSession)),
                         [](const ::testing::TestParamInfo<std::size_t>& step) {
                           return std::string(kSession[step.param].name);
                         });

}  // namespace
}  // namespace lumenrake::sim

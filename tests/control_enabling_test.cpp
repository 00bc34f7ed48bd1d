// Control enabling as the host sees it: which controls are greyed out after
// each parameter change, which host calls that takes, and what every
// failure leaves.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/call_names.h"
#include "sim/controls_view.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr lr_err kHostFailure = 0x2C;

// The source item and project depth a scene gives the effect layer.
struct Scene {
  std::int32_t channel;
  std::optional<std::int16_t> item_kind;  // none: no source item
  std::uint8_t depth;
};

std::string describe(const Scene& s) {
  return "p=" + std::to_string(s.channel) +
         " item=" + (s.item_kind ? std::to_string(*s.item_kind) : "none") +
         " depth=" + std::to_string(s.depth);
}

const std::vector<std::string> kSuiteCalls = {
    "acquire_suite",    "release_suite",         "update_param_ui",
    "get_effect_layer", "get_layer_source_item", "get_item_kind",
    "get_project",      "get_project_depth"};

class ControlEnablingTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
    host().ledger().clear();
  }

  void set_scene(const Scene& s) {
    host().set_param(LR_PARAM_CHANNEL, s.channel);
    host().project().source_item_kind = s.item_kind;
    host().project().project_depth = s.depth;
  }

  // Sends the user-changed-parameter command, runs the pairing checks and
  // checks that the host's view of the controls agrees with the records
  // the effect left.
  lr_err change(std::uint32_t selector = LR_CMD_USER_CHANGED_PARAM) {
    host().ledger().clear();
    lr_err err = host().send(selector);
    expect_clean();
    for (int i = 1; i < LR_PARAM_COUNT; ++i) {
      EXPECT_EQ(host().control_enabled(i), record_enabled(i))
          << "parameter " << i << ": the host was not told";
    }
    return err;
  }

  bool record_enabled(int i) {
    return (host().param(i).ui_flags & LR_UI_FLAG_DISABLED) == 0;
  }
  // The greyed-out controls as the record flags say.
  std::vector<int> greyed() {
    std::vector<int> out;
    for (int i = 1; i < LR_PARAM_COUNT; ++i) {
      if (!record_enabled(i)) out.push_back(i);
    }
    return out;
  }

  std::vector<std::string> suite_calls() {
    return host().ledger().texts_of(kSuiteCalls);
  }
  bool asked(const char* suite) {
    return host().ledger().count("acquire_suite", suite) > 0;
  }
};

// The rules, by control: enabled when...
std::vector<int> expected_greyed(const Scene& s) {
  const bool kind2 = s.item_kind == std::int16_t{2};
  const bool p1 = s.channel == 1;
  const bool rule[LR_PARAM_COUNT] = {
      true,
      !kind2,                // 1 channel popup
      p1 || s.channel == 7,  // 2 black point
      p1 || s.channel == 7,  // 3 white point
      p1 && kind2,           // 4 anti-alias
      p1 && s.depth == 2,    // 5 clamp output
      p1,                    // 6 invert depth
  };
  std::vector<int> out;
  for (int i = 1; i < LR_PARAM_COUNT; ++i) {
    if (!rule[i]) out.push_back(i);
  }
  return out;
}

TEST_F(ControlEnablingTest, EnablingRulesOverChannelItemKindAndDepth) {
  const std::optional<std::int16_t> kinds[] = {std::nullopt, 1, 2, 4};
  for (std::int32_t p = 1; p <= 8; ++p) {
    for (const auto& kind : kinds) {
      for (std::uint8_t depth : {0, 1, 2}) {
        const Scene scene{p, kind, depth};
        SCOPED_TRACE(describe(scene));
        set_scene(scene);
        ASSERT_EQ(change(), LR_ERR_NONE);
        EXPECT_EQ(greyed(), expected_greyed(scene));
        EXPECT_EQ(greyed_out_controls(host()), expected_greyed(scene));
        EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_PARAM_CHANGED, 0u);
      }
    }
  }
}

TEST_F(ControlEnablingTest, SpotChecksAsTheUserSeesThem) {
  struct Row {
    Scene scene;
    std::vector<int> greyed;
  };
  const Row rows[] = {
      {{1, 2, 2}, {1}},
      {{1, std::nullopt, 0}, {4, 5}},
      {{7, std::nullopt, 2}, {4, 5, 6}},
      {{3, 2, 2}, {1, 2, 3, 4, 5, 6}},
      {{3, 4, 2}, {2, 3, 4, 5, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row.scene));
    set_scene(row.scene);
    ASSERT_EQ(change(), LR_ERR_NONE);
    EXPECT_EQ(greyed_out_controls(host()), row.greyed);
  }
}

TEST_F(ControlEnablingTest, UpdateParamsUiActsTheSame) {
  set_scene({3, 2, 0});
  ASSERT_EQ(change(LR_CMD_UPDATE_PARAMS_UI), LR_ERR_NONE);
  EXPECT_EQ(greyed(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_PARAM_CHANGED, 0u);
}

TEST_F(ControlEnablingTest, HandlesTheControlsInOrderAndPairsEverySuite) {
  set_scene({3, 2, 0});  // every control changes
  ASSERT_EQ(change(), LR_ERR_NONE);
  auto set = [](int i) {
    return std::vector<std::string>{
        "acquire_suite \"PF Param Utils Suite\" 3",
        "update_param_ui " + std::to_string(i) + " 0x20",
        "release_suite \"PF Param Utils Suite\" 3"};
  };
  std::vector<std::string> want;
  auto add = [&](std::vector<std::string> more) {
    want.insert(want.end(), more.begin(), more.end());
  };
  add(set(2));
  add(set(3));
  add({"acquire_suite \"HLIX PF Interface Suite\" 1",
       "acquire_suite \"HLIX Layer Suite\" 11",
       "acquire_suite \"HLIX Item Suite\" 10", "get_effect_layer",
       "get_layer_source_item", "get_item_kind",
       "release_suite \"HLIX Item Suite\" 10",
       "release_suite \"HLIX Layer Suite\" 11",
       "release_suite \"HLIX PF Interface Suite\" 1"});
  add(set(1));
  add({"acquire_suite \"HLIX Proj Suite\" 9", "get_project 0",
       "get_project_depth", "release_suite \"HLIX Proj Suite\" 9"});
  add(set(5));
  add(set(6));
  add(set(4));
  EXPECT_THAT(suite_calls(), ElementsAreArray(want));
}

TEST_F(ControlEnablingTest, OtherUiFlagBitsAreKept) {
  for (int i = 1; i < LR_PARAM_COUNT; ++i)
    host().param_record(i).ui_flags = 0x101;
  set_scene({3, 2, 0});
  ASSERT_EQ(change(), LR_ERR_NONE);
  for (int i = 1; i < LR_PARAM_COUNT; ++i) {
    EXPECT_EQ(host().param(i).ui_flags, 0x121u) << "parameter " << i;
  }
  set_scene({1, std::nullopt, 2});
  ASSERT_EQ(change(), LR_ERR_NONE);
  EXPECT_EQ(host().param(LR_PARAM_ANTI_ALIAS).ui_flags, 0x121u);
  for (int i : {1, 2, 3, 5, 6}) {
    EXPECT_EQ(host().param(i).ui_flags, 0x101u) << "parameter " << i;
  }
}

TEST_F(ControlEnablingTest, NoChangeRunAcquiresNoParamUtilsSuite) {
  set_scene({7, 1, 2});
  ASSERT_EQ(change(), LR_ERR_NONE);
  ASSERT_EQ(change(), LR_ERR_NONE);
  EXPECT_FALSE(asked(LR_PARAM_UTILS_SUITE));
  EXPECT_EQ(host().ledger().count("update_param_ui"), 0u);
  // The host is still asked about the layer and the project.
  EXPECT_TRUE(asked(LR_ITEM_SUITE));
  EXPECT_TRUE(asked(LR_PROJ_SUITE));
}

TEST_F(ControlEnablingTest, NullProjectCountsAsDepthZero) {
  set_scene({1, std::nullopt, 2});
  host().project().project_present = false;
  ASSERT_EQ(change(), LR_ERR_NONE);
  EXPECT_EQ(greyed(), (std::vector<int>{4, 5}));
  EXPECT_EQ(host().ledger().count("get_project_depth"), 0u);
}

// Param utils suite not to be had for the n-th control in the order
// 2, 3, 1, 5, 6, 4; every control would change.
TEST_F(ControlEnablingTest, ParamUtilsSuiteMissingStopsAtThatControl) {
  const int order[] = {2, 3, 1, 5, 6, 4};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("fails for parameter " + std::to_string(order[n - 1]));
    Host session(shared_module());
    ASSERT_EQ(session.global_setup(), LR_ERR_NONE);
    ASSERT_EQ(session.params_setup(), LR_ERR_NONE);
    session.set_param(LR_PARAM_CHANNEL, 3);
    session.project().source_item_kind = 2;
    session.faults().fail(call::with(call::kAcquireSuite, LR_PARAM_UTILS_SUITE),
                          n, kHostFailure);
    session.ledger().clear();
    EXPECT_EQ(session.user_changed_param(), kHostFailure);
    std::vector<int> changed(order, order + n - 1);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(greyed_out_controls(session), changed);
    // The source item is asked about whatever the points gave; the project
    // only once the popup is handled.
    EXPECT_EQ(session.ledger().count("get_item_kind"), 1u);
    EXPECT_EQ(session.ledger().count("acquire_suite", LR_PROJ_SUITE),
              n > 3 ? 1u : 0u);
    EXPECT_NE(session.out().out_flags & LR_OUT_FLAG_PARAM_CHANGED, 0u);
    EXPECT_EQ(session.message(), "");
    session.finish();
    EXPECT_THAT(session.check(), IsEmpty());
  }
}

// A param utils suite given with code 0 but no table cannot show the
// change: the control keeps its state and the failure is reported.
TEST_F(ControlEnablingTest, ParamUtilsSuiteWithoutTableChangesNothing) {
  set_scene({3, std::nullopt, 0});
  host().faults().fail(call::with(call::kAcquireSuite, LR_PARAM_UTILS_SUITE), 1,
                       0, FaultMode::NullOut);
  EXPECT_EQ(change(), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_THAT(greyed(), IsEmpty());
  EXPECT_EQ(host().ledger().count("release_suite", LR_PARAM_UTILS_SUITE), 0u);
}

TEST_F(ControlEnablingTest, MissingScopeSuiteReturns13AndReleasesInReverse) {
  struct Row {
    const char* suite;
    FaultMode mode;
    lr_err code;
    std::vector<std::string> releases;
  };
  const Row rows[] = {
      {LR_INTERFACE_SUITE, FaultMode::Code, kHostFailure, {}},
      {LR_LAYER_SUITE,
       FaultMode::Code,
       kHostFailure,
       {"release_suite \"HLIX PF Interface Suite\" 1"}},
      {LR_ITEM_SUITE,
       FaultMode::Code,
       kHostFailure,
       {"release_suite \"HLIX Layer Suite\" 11",
        "release_suite \"HLIX PF Interface Suite\" 1"}},
      // Code 0 and no table: as missing; nothing to release for it.
      {LR_ITEM_SUITE,
       FaultMode::NullOut,
       LR_ERR_NONE,
       {"release_suite \"HLIX Layer Suite\" 11",
        "release_suite \"HLIX PF Interface Suite\" 1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.suite);
    Host session(shared_module());
    ASSERT_EQ(session.global_setup(), LR_ERR_NONE);
    ASSERT_EQ(session.params_setup(), LR_ERR_NONE);
    session.set_param(LR_PARAM_CHANNEL, 3);
    session.project().source_item_kind = 2;
    session.project().project_depth = 2;
    session.faults().fail(call::with(call::kAcquireSuite, row.suite), 1,
                          row.code, row.mode);
    session.ledger().clear();
    EXPECT_EQ(session.user_changed_param(), LR_ERR_SUITE_MISSING);
    // Thrown past the flag: the parameter-change flag is not set.
    EXPECT_EQ(session.out().out_flags, 0u);
    EXPECT_EQ(session.message(), "");
    // The points keep what was just set; nothing else is handled.
    EXPECT_EQ(greyed_out_controls(session), (std::vector<int>{2, 3}));
    std::vector<std::string> releases(
        2, "release_suite \"PF Param Utils Suite\" 3");
    releases.insert(releases.end(), row.releases.begin(), row.releases.end());
    EXPECT_EQ(session.ledger().texts_of({"release_suite"}), releases);
    EXPECT_EQ(session.ledger().count("get_effect_layer"), 0u);
    session.finish();
    EXPECT_THAT(session.check(), IsEmpty());
  }
}

// A host input record without a suite access table: nothing can be
// acquired, nothing is changed, and no table is dereferenced.
TEST_F(ControlEnablingTest, NoSuiteAccessTableChangesNothing) {
  set_scene({3, 2, 2});
  host().before_next_command(
      [](lr_in_data& in, lr_out_data&) { in.suites = nullptr; });
  EXPECT_EQ(change(), LR_ERR_SUITE_MISSING);
  EXPECT_THAT(greyed(), IsEmpty());
  EXPECT_THAT(host().ledger().texts_of(kSuiteCalls), IsEmpty());
}

TEST_F(ControlEnablingTest, ProjectSuiteMissingShowsTheDefaultMessage) {
  set_scene({3, 2, 0});
  host().faults().fail(call::with(call::kAcquireSuite, LR_PROJ_SUITE), 1,
                       kHostFailure);
  EXPECT_EQ(change(), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host().message(), "Not able to acquire Tandry Suite.");
  EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_PARAM_CHANGED, 0u);
  // 2, 3 and the popup handled; 4 to 6 keep their state.
  EXPECT_EQ(greyed(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ControlEnablingTest, ProjectSuiteWithCodeButTableIsUsed) {
  set_scene({1, std::nullopt, 2});
  host().faults().fail(call::with(call::kAcquireSuite, LR_PROJ_SUITE), 1,
                       kHostFailure, FaultMode::CodeAndOut);
  EXPECT_EQ(change(), LR_ERR_NONE);
  EXPECT_EQ(host().message(), "");
  EXPECT_EQ(greyed(), (std::vector<int>{4}));
}

TEST_F(ControlEnablingTest, FailingProjectQueryIsReturnedAfterRelease) {
  for (std::string_view op : {call::kGetProject, call::kGetProjectDepth}) {
    SCOPED_TRACE(op);
    set_scene({1, std::nullopt, 0});
    ASSERT_EQ(change(), LR_ERR_NONE);  // 4 and 5 greyed out
    set_scene({3, std::nullopt, 2});
    host().faults().fail(op, 1, kHostFailure);
    EXPECT_EQ(change(), kHostFailure);
    EXPECT_EQ(host().ledger().count("release_suite", LR_PROJ_SUITE), 1u);
    EXPECT_EQ(host().message(), "");
    // 2 and 3 handled, 4 to 6 as before.
    EXPECT_EQ(greyed(), (std::vector<int>{2, 3, 4, 5}));
    host().faults().clear();
  }
}

TEST_F(ControlEnablingTest, FailingUpdateOrReleaseIsIgnored) {
  for (std::string_view op : {call::kUpdateParamUi, call::kReleaseSuite}) {
    SCOPED_TRACE(op);
    set_scene({1, std::nullopt, 0});
    ASSERT_EQ(change(), LR_ERR_NONE);
    host().faults().fail_always(op, kHostFailure, FaultMode::CodeAndOut);
    set_scene({3, 2, 2});
    EXPECT_EQ(change(), LR_ERR_NONE);
    EXPECT_EQ(greyed(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    host().faults().clear();
  }
}

// Get effect layer fails and leaves no layer handle: there is no layer to
// ask for its source item, so none is asked for, and the layer counts as
// having no source item of kind 2.
TEST_F(ControlEnablingTest, NoEffectLayerMeansNoSourceItem) {
  host().project().source_item_kind = LR_ITEM_KIND_3D;
  host().set_param(LR_PARAM_CHANNEL, LR_POPUP_DEPTH);
  host().faults().fail(call::kGetEffectLayer, 1, 77);
  EXPECT_EQ(host().user_changed_param(), LR_ERR_NONE);
  expect_clean();
  EXPECT_EQ(host().ledger().count("get_layer_source_item"), 0u);
  EXPECT_EQ(host().ledger().count("get_item_kind"), 0u);
  EXPECT_TRUE(host().control_enabled(LR_PARAM_CHANNEL));
  EXPECT_FALSE(host().control_enabled(LR_PARAM_ANTI_ALIAS));
}

}  // namespace
}  // namespace lumenrake::sim

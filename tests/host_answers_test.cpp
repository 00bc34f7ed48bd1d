// Host answers that once led the effect astray, each replayed from the
// reproducer that found it (the fault sweep or a fuzz target).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/call_names.h"
#include "sim/events.h"
#include "sim/info_panel.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

class HostAnswersTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
    host().ledger().clear();
  }
};

// Get effect layer fails and leaves no layer handle: there is no layer to
// ask for its source item, so none is asked for, and the layer counts as
// having no source item of kind 2.
TEST_F(HostAnswersTest, NoEffectLayerMeansNoSourceItem) {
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

// A translated format may ask for any field width; one of a billion
// characters made the effect build a gigabyte of text. A width beyond the
// widest buffer makes the format unusable, like a wrong conversion: the
// default text stands in.
struct WideField {
  const char* format;  // the translation of the coordinates line
  const char* line;    // the first line shown
};

const WideField kWideFields[] = {
    {"Layer %999999999d, %d", "Layer Coordinates: 3, 2"},
    {"Layer %d, %.2147483648d", "Layer Coordinates: 3, 2"},
    {"Layer %257d, %d", "Layer Coordinates: 3, 2"},
    {"Layer %4d,%-3d|", "Layer    3,2  |"},
};

TEST_F(HostAnswersTest, FieldWidthsAreBounded) {
  for (const WideField& row : kWideFields) {
    SCOPED_TRACE(row.format);
    host().translate(10, row.format);
    EXPECT_EQ(click(host(), 3, 2, LR_WINDOW_LAYER), LR_ERR_NONE);
    expect_clean();
    EXPECT_EQ(info_panel(host()).line1, row.line);
  }
  host().translate(0, "Lumenrake %999999999ld.%ld");
  EXPECT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_EQ(host().message().substr(0, 16), "Lumenrake, v1.6#");
}

// Dictionary register that gives code 0 but leaves no handle in the slot:
// once the effect kept the null handle as its dictionary and later looked
// texts up in it. Now the setup fails as when the register fails.
TEST(HostAnswers, RegisterWithoutHandleFailsTheSetup) {
  Host host(shared_module());
  host.faults().fail(call::kDictionaryRegister, 1, LR_ERR_NONE,
                     FaultMode::NullOut);
  EXPECT_EQ(host.global_setup(), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.message(), "Lumenrake could not be initialized.");
  EXPECT_NE(host.out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  EXPECT_EQ(host.out().global_data, nullptr);
  EXPECT_EQ(host.ledger().texts_of({"new_handle", "dictionary_release"}),
            std::vector<std::string>{});
  EXPECT_EQ(host.about(), LR_ERR_NONE);
  EXPECT_EQ(host.message().substr(0, 16), "Lumenrake, v1.6#");
  host.finish();
  EXPECT_TRUE(host.check().empty()) << joined(host.check());
}

}  // namespace
}  // namespace lumenrake::sim

// Host answers that once led the effect astray, each replayed from the
// reproducer that found it (the fault sweep or a fuzz target).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "params/param_ids.h"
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
  host().set_param(kParamChannel, kChannelDepth);
  host().faults().fail("get_effect_layer", 1, 77);
  EXPECT_EQ(host().user_changed_param(), LR_ERR_NONE);
  expect_clean();
  EXPECT_EQ(host().ledger().count("get_layer_source_item"), 0u);
  EXPECT_EQ(host().ledger().count("get_item_kind"), 0u);
  EXPECT_TRUE(host().control_enabled(kParamChannel));
  EXPECT_FALSE(host().control_enabled(kParamAntiAlias));
}

}  // namespace
}  // namespace lumenrake::sim

// The command switch and registration, as a host sees them.
#include <gmock/gmock.h>

#include <cstring>

#include "sim/call_names.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;

// Drives the effect through a simulated host and checks the result codes, the output block, the
// ledger of host calls and the live handles. One suite sends a list of selectors after a normal
// setup and compares the whole input and output blocks with snapshots. The other tests register
// the effect on a fresh host, with the registering call refused, and after a full setup and
// setdown.
class EntryTest : public HostFixture {};

class UnservedSelectorTest
    : public HostFixture,
      public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(UnservedSelectorTest, ReturnsZeroAndTouchesNothing) {
  set_up_effect();
  lr_in_data in_before{};
  lr_out_data out_before{};
  // The hook plants non-zero flags and a message before it takes the snapshots, so a command that
  // merely cleared the output block would also fail the comparison.
  host().before_next_command([&](lr_in_data& in, lr_out_data& out) {
    out.out_flags = 0x5A5A0000;
    out.out_flags2 = 0x1234;
    std::strcpy(out.message, "left alone");
    in_before = in;
    out_before = out;
  });
  // Drops the calls made by setup, so that any entry found later comes from the selector under
  // test.
  host().ledger().clear();
  EXPECT_EQ(host().send(GetParam()), LR_ERR_NONE);
  EXPECT_EQ(std::memcmp(&host().in(), &in_before, sizeof in_before), 0);
  EXPECT_EQ(std::memcmp(&host().out(), &out_before, sizeof out_before), 0);
  EXPECT_TRUE(host().ledger().entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Selectors, UnservedSelectorTest,
                         ::testing::Values(2u, 5u, 6u, 7u, 8u, 9u, 10u, 12u,
                                           16u, 17u, 18u, 19u, 20u, 21u, 22u,
                                           25u, 0x7FFFFFFFu, 0xFFFFFFFFu));

TEST_F(EntryTest, RegistrationOffersOneEffect) {
  ASSERT_EQ(host().register_effect(), LR_ERR_NONE);
  ASSERT_EQ(host().registrations().size(), 1u);
  const Registration& r = host().registrations()[0];
  EXPECT_EQ(r.name_key, "$$$/Quor/Effect/Name/Lumenrake=Lumenrake");
  EXPECT_EQ(r.match_name, "VRQN LUMENRAKE");
  EXPECT_EQ(r.category_key,
            "$$$/Halvane/FiltersAndEffects/Category/Plyform=Plyform");
  EXPECT_EQ(r.entry_point, "FilterMain");
  EXPECT_EQ(r.kind, 0x65464B54u);  // 'eFKT'
  EXPECT_EQ(r.interface_version, 13);
  EXPECT_EQ(r.interface_subversion, 21);
  EXPECT_EQ(r.registration_number, 1);
  EXPECT_TRUE(r.context_matched);
  EXPECT_EQ(host().live_handles(), 0);
}

TEST_F(EntryTest, RegistrationPassesTheHostsRefusalBack) {
  // Fails the first use of the call with 77; the count of 1 below also rules out a retry.
  host().faults().fail(call::kRegisterEffect, 1, 77);
  EXPECT_EQ(host().register_effect(), 77);
  EXPECT_EQ(host().ledger().count("register_effect"), 1u);
}

TEST_F(EntryTest, RegistrationWorksAroundTheLifecycle) {
  set_up_effect();
  ASSERT_EQ(host().global_setdown(), LR_ERR_NONE);
  // Global data is already gone here, so registration must neither need it nor leave a new handle
  // behind.
  ASSERT_EQ(host().register_effect(), LR_ERR_NONE);
  EXPECT_EQ(host().out().global_data, nullptr);
  EXPECT_EQ(host().live_handles(), 0);
}

}  // namespace
}  // namespace lumenrake::sim

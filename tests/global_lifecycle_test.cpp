// Global setup, setdown and the about command.
#include <gmock/gmock.h>

#include <cstring>

#include "sim/call_names.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs global setup, about and setdown against a simulated host, checking codes, the output block,
// live handles and the order of host calls. Setup first registers the dictionary and then
// allocates the one handle that becomes the global data, so a failure at either step must undo
// just what was gained before it. Faults are armed before the command they are to hit, each naming
// a call, which use of it fails, and how. The about tests replace dictionary text 0, which needs a
// finished setup first.
constexpr const char* kSetupFailure = "Lumenrake could not be initialized.";

class GlobalLifecycleTest : public HostFixture {};

TEST_F(GlobalLifecycleTest, SetupKeepsTheDictionaryInOneHandle) {
  // The planted values tell assignment from merging: the version must be overwritten, while the
  // flag bits already there must survive. For example, out_flags2 starts as 0x2 and must end as
  // 0x1402.
  host().before_next_command([](lr_in_data&, lr_out_data& out) {
    out.version = 0xDEADBEEF;
    out.out_flags = 0x1;
    out.out_flags2 = 0x2;
  });
  ASSERT_EQ(host().global_setup(), LR_ERR_NONE);
  EXPECT_EQ(host().out().version, 0xB0001u);
  EXPECT_EQ(host().out().out_flags, 0x2008440u | 0x1u);
  EXPECT_EQ(host().out().out_flags2, 0x1400u | 0x2u);
  ASSERT_NE(host().out().global_data, nullptr);
  EXPECT_EQ(host().in().global_data, host().out().global_data);
  EXPECT_EQ(host().live_handles(), 1);
  // The exact list fixes the order: the dictionary exists before the handle is requested.
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("dictionary_register", "new_handle"));
  EXPECT_THAT(host().ledger().texts_of({"dictionary_register"}),
              ElementsAre(HasSubstr("4138")));  // 0x102A
  EXPECT_EQ(host().message(), "");
}

TEST_F(GlobalLifecycleTest, RegisteredTableHasTwentyThreeKeys) {
  set_up_effect();
  EXPECT_EQ(host().dictionary_name(), "VRQN_LUMENRAKE");
  const std::vector<std::string> keys = host().dictionary_keys();
  ASSERT_EQ(keys.size(), 23u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char prefix[64];
    // The number in each key must equal its position, padded to four digits: index 7 gives 0007. A
    // key inserted or moved in the middle of the table therefore fails here.
    std::snprintf(prefix, sizeof prefix, "$$$/Quor/Lumenrake/LStr/%04zu=", i);
    EXPECT_THAT(keys[i], StartsWith(prefix));
  }
  EXPECT_EQ(keys[7], "$$$/Quor/Lumenrake/LStr/0007=Datatype mismatch");
  EXPECT_EQ(keys[12], "$$$/Quor/Lumenrake/LStr/0012=Depth not available");
  EXPECT_EQ(keys[22], "$$$/Quor/Lumenrake/LStr/0022=Invert Depth Map");
  EXPECT_EQ(keys[2],
            "$$$/Quor/Lumenrake/LStr/0002=Z-Depth|Object ID|Texture "
            "UV|Surface Normals|Coverage|Background RGB|Unclamped RGB|Material "
            "ID");
}

// Setup must not write its version or its own flags until it has succeeded: the planted 0x77
// stays, and the display-error flag is the only bit set.
TEST_F(GlobalLifecycleTest, FailedRegisterShowsTheFixedText) {
  host().before_next_command(
      [](lr_in_data&, lr_out_data& out) { out.version = 0x77; });
  host().faults().fail(call::kDictionaryRegister, 1, 9);
  EXPECT_EQ(host().global_setup(), 9);
  EXPECT_EQ(host().message(), kSetupFailure);
  EXPECT_EQ(host().out().out_flags, unsigned{LR_OUT_FLAG_DISPLAY_ERROR});
  EXPECT_EQ(host().out().out_flags2, 0u);
  EXPECT_EQ(host().out().version, 0x77u);
  EXPECT_EQ(host().out().global_data, nullptr);
  EXPECT_EQ(host().live_handles(), 0);
  // The slot came back null: nothing to release.
  EXPECT_EQ(host().ledger().count("dictionary_release"), 0u);
  EXPECT_EQ(host().ledger().count("new_handle"), 0u);
}

TEST_F(GlobalLifecycleTest, FailedRegisterWithAHandleReleasesIt) {
  // This mode returns code 9 and also fills the slot. Whether to release depends on the handle in
  // the slot, not on the code, or the registered dictionary would leak.
  host().faults().fail(call::kDictionaryRegister, 1, 9, FaultMode::CodeAndOut);
  EXPECT_EQ(host().global_setup(), 9);
  EXPECT_EQ(host().ledger().count("dictionary_release"), 1u);
  EXPECT_FALSE(host().dictionary_registered());
}

TEST_F(GlobalLifecycleTest, NoHandleGivesFourAndReleasesTheDictionaryOnce) {
  // The host reports code 0 but hands out no handle, so setup has to test the handle and supply
  // the out-of-memory code itself. By then the dictionary is registered and no global data exists
  // for a later setdown to find it through, so setup must release it.
  host().faults().fail(call::kNewHandle, 1, 0, FaultMode::NullOut);
  EXPECT_EQ(host().global_setup(), LR_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(host().message(), kSetupFailure);
  EXPECT_EQ(host().out().out_flags, unsigned{LR_OUT_FLAG_DISPLAY_ERROR});
  EXPECT_EQ(host().out().global_data, nullptr);
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("dictionary_register", "new_handle",
                          "dictionary_release", "copy"));
  EXPECT_FALSE(host().dictionary_registered());
}

TEST_F(GlobalLifecycleTest, SetdownFreesEverythingEvenWhenReleaseFails) {
  set_up_effect();
  // The release code 3 is dropped: setdown still returns 0 and goes on to dispose of the handle.
  // Stopping at the error would leave a live handle and a stale global data pointer.
  host().faults().fail(call::kDictionaryRelease, 1, 3);
  host().ledger().clear();
  EXPECT_EQ(host().global_setdown(), LR_ERR_NONE);
  // The dictionary is released before the handle that keeps it is disposed of.
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("dictionary_release", "dispose_handle"));
  EXPECT_EQ(host().out().global_data, nullptr);
  EXPECT_EQ(host().in().global_data, nullptr);
  EXPECT_EQ(host().live_handles(), 0);
}

TEST_F(GlobalLifecycleTest, AboutShowsTheVersionWithoutAnErrorFlag) {
  set_up_effect();
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_EQ(host().message(),
            "Lumenrake, v1.6#{cr}#{copy} {{*CopyYear*}} The Lumenrake "
            "authors.#{cr}Shows the auxiliary 3D channels of a layer.");
  // The message alone must not raise the flag, since about is not a failure.
  EXPECT_EQ(host().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
}

// Without global data there is no dictionary, so about uses its built-in text without a lookup,
// and setdown has nothing to release or dispose of.
TEST_F(GlobalLifecycleTest, AboutAndSetdownBeforeSetupAreHarmless) {
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_THAT(host().message(), StartsWith("Lumenrake, v1.6#{cr}"));
  EXPECT_EQ(host().ledger().count("dictionary_lookup"), 0u);
  EXPECT_EQ(host().global_setdown(), LR_ERR_NONE);
  EXPECT_EQ(host().ledger().count("dispose_handle"), 0u);
  EXPECT_EQ(host().ledger().count("dictionary_release"), 0u);
}

// A translated about text is used only when its conversions are the two
// longs the about command passes.
struct AboutTranslation {
  // Takes the place of dictionary text 0, the format string for about.
  const char* text;
  // Only the start is compared. "v1.6" marks the built-in text, so a rejected translation shows up
  // as that prefix.
  const char* shown_prefix;
};

class AboutTranslationTest
    : public HostFixture,
      public ::testing::WithParamInterface<AboutTranslation> {};

TEST_P(AboutTranslationTest, UsesOnlyMatchingTranslations) {
  set_up_effect();
  host().translate(0, GetParam().text);
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_THAT(host().message(), StartsWith(GetParam().shown_prefix));
}

// Only the first text is accepted: it has exactly two %ld, and %% consumes no argument. The others
// have a wrong type (%s, %d), an extra %n, a width taken from the arguments (%*ld), one or three
// conversions instead of two, or a lone percent sign at the end.
INSTANTIATE_TEST_SUITE_P(
    Texts, AboutTranslationTest,
    ::testing::Values(
        AboutTranslation{"Lumenrake, Version %ld.%ld (100%%)",
                         "Lumenrake, Version 1.6 (100%)"},
        AboutTranslation{"Lumenrake %s", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake %ld.%ld%n", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake %d.%d", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake %*ld.%ld", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake %ld", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake %ld.%ld.%ld", "Lumenrake, v1.6#{cr}"},
        AboutTranslation{"Lumenrake 100%", "Lumenrake, v1.6#{cr}"}));

TEST_F(GlobalLifecycleTest, LongAboutTextIsCutAtACharacterBoundary) {
  set_up_effect();
  // 127 two-byte characters and then the version: 254 bytes before it.
  std::string text;
  // The message holds at most 255 bytes, so after these 254 there is room for just the "v" of the
  // version.
  for (int i = 0; i < 127; ++i) text += "\xC3\xA9";  // é
  text += "v%ld.%ld and more";
  host().translate(0, text);
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  const std::string shown = host().message();
  ASSERT_EQ(shown.size(), 255u);
  EXPECT_EQ(shown.substr(0, 254), text.substr(0, 254));
  EXPECT_EQ(shown.back(), 'v');

  // A cut that would split a character drops the whole character: here
  // the 128th "é" takes bytes 254 and 255.
  std::string split(2, 'x');
  // After the two leading bytes, 126 whole characters bring the text to 254 bytes. Byte 255 would
  // be the first half of the next character, so the result stops at 254, one short of the limit.
  for (int i = 0; i < 128; ++i) split += "\xC3\xA9";
  split += "v%ld.%ld";
  host().translate(0, split);
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_EQ(host().message(), split.substr(0, 254));
}

// Dictionary register that gives code 0 but leaves no handle in the slot:
// once the effect kept the null handle as its dictionary and later looked
// texts up in it. Now the setup fails as when the register fails.
TEST(GlobalLifecycle, RegisterWithoutHandleFailsTheSetup) {
  Host host(shared_module());
  // Code 0 with a null slot: the code alone would look like success, so setup must test the handle
  // too and return its own error.
  host.faults().fail(call::kDictionaryRegister, 1, LR_ERR_NONE,
                     FaultMode::NullOut);
  EXPECT_EQ(host.global_setup(), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.message(), "Lumenrake could not be initialized.");
  EXPECT_NE(host.out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  EXPECT_EQ(host.out().global_data, nullptr);
  // Setup stops before allocating, and with a null slot there is nothing to release.
  EXPECT_EQ(host.ledger().texts_of({"new_handle", "dictionary_release"}),
            std::vector<std::string>{});
  // A failed setup must leave about usable, now with the built-in text.
  EXPECT_EQ(host.about(), LR_ERR_NONE);
  EXPECT_EQ(host.message().substr(0, 16), "Lumenrake, v1.6#");
  // Ends the session first, so that the check also covers whatever is still held at its end.
  host.finish();
  EXPECT_TRUE(host.check().empty()) << joined(host.check());
}

}  // namespace
}  // namespace lumenrake::sim

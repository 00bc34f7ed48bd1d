// Parameter setup as the host sees it: the six records it is asked to add,
// the custom-UI registration, the parameter count, and the failure paths.
#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "sim/call_names.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Gives the IEEE 754 pattern of a float, so a test compares exact bits: 0.0 and -0.0 are equal as
// floats but differ here, and a value that is merely close fails.
std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Reads at most the size of the field, so a name that filled it with no terminating zero would not
// run on into the next field.
std::string name_of(const lr_param_def& def) {
  return std::string(def.name, strnlen(def.name, sizeof def.name));
}

class ParamsSetupTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    // Global setup makes host calls of its own; with those dropped, the ledger holds just what
    // parameter setup does, and a test can compare the calls in full.
    host().ledger().clear();
  }

  // A parameter count the effect must leave alone on failure.
  void preset_param_count(std::int32_t n) {
    // The lambda runs when the next command is sent, after this method has returned, so it holds n
    // by value. A count that still reads n afterwards was not written by the effect.
    host().before_next_command(
        [n](lr_in_data&, lr_out_data& out) { out.num_params = n; });
  }
};

TEST_F(ParamsSetupTest, DeclaresSixParametersInIndexOrder) {
  preset_param_count(0);
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  EXPECT_EQ(host().out().num_params, LR_PARAM_COUNT);
  EXPECT_EQ(host().out().out_flags, 0u);
  EXPECT_EQ(host().message(), "");
  // The list is matched whole and in order: one more call, a missing one or a registration before
  // the sixth add fails the test.
  EXPECT_THAT(host().ledger().texts_of({"add_param", "register_ui"}),
              ElementsAre("add_param -1 1", "add_param -1 2", "add_param -1 3",
                          "add_param -1 4", "add_param -1 5", "add_param -1 6",
                          "register_ui"));

  struct Row {
    std::int32_t type;
    const char* name;
    std::uint32_t flags;
  };
  // Listed in index order. Index 0 is the input layer, which the effect does not add, so parameter
  // i is found at rows[i - 1] and LR_PARAM_COUNT is one more than the rows here.
  const std::array<Row, 6> rows = {{
      {LR_PARAM_TYPE_POPUP, "Plyform", 0x42},
      {LR_PARAM_TYPE_FLOAT_SLIDER, "Black Point", 0x20},
      {LR_PARAM_TYPE_FLOAT_SLIDER, "White Point", 0x20},
      {LR_PARAM_TYPE_CHECKBOX, "Anti-alias", 0x20},
      {LR_PARAM_TYPE_CHECKBOX, "Clamp Output", 0x20},
      {LR_PARAM_TYPE_CHECKBOX, "Invert Depth Map", 0x20},
  }};
  // An ASSERT, because the loop below reads records 1 to 6 and must not run when some were never
  // added.
  ASSERT_EQ(host().param_count(), LR_PARAM_COUNT);
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE("parameter " + std::to_string(i));
    const lr_param_def& def = host().param(i);
    const Row& row = rows[std::size_t(i - 1)];
    EXPECT_EQ(def.id, i);
    EXPECT_EQ(def.type, row.type);
    EXPECT_EQ(name_of(def), row.name);
    EXPECT_EQ(def.flags, row.flags);
    EXPECT_EQ(def.ui_flags, 0u) << "no control starts disabled";
    EXPECT_TRUE(host().control_enabled(i));
    EXPECT_EQ(def.reserved0, 0u);
    EXPECT_EQ(def.reserved1, 0u);
  }
}

TEST_F(ParamsSetupTest, ChannelPopupStartsAtZDepth) {
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  const lr_popup_def& popup = host().param(LR_PARAM_CHANNEL).u.popup;
  EXPECT_EQ(popup.value, LR_POPUP_DEPTH);
  // Has to agree with the item text below: seven bars separate eight items.
  EXPECT_EQ(popup.num_items, 8);
  EXPECT_EQ(popup.default_item, 1);
  EXPECT_EQ(host().param_items(LR_PARAM_CHANNEL),
            "Z-Depth|Object ID|Texture UV|Surface Normals|Coverage|"
            "Background RGB|Unclamped RGB|Material ID");
}

TEST_F(ParamsSetupTest, PopupItemsAreTheTextLookupGives) {
  // Text 2 is the whole item list in one string, bars included. The translation must be in place
  // before setup, since the effect looks the text up while it adds the popup.
  host().translate(2,
                   "Tiefe|Objekt-ID|UV|Normalen|Deckung|Hintergrund|"
                   "Ungeklemmt|Material-ID");
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  EXPECT_EQ(host().param_items(LR_PARAM_CHANNEL),
            "Tiefe|Objekt-ID|UV|Normalen|Deckung|Hintergrund|Ungeklemmt|"
            "Material-ID");
}

TEST_F(ParamsSetupTest, SlidersCarryRangesDefaultsAndPrecision) {
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  struct Row {
    std::int32_t index;
    double value;
    std::uint32_t default_bits;
  };
  // The default field is not the starting value.
  for (const Row& row : {Row{LR_PARAM_BLACK_POINT, -10000.0, 0x459C4000u},
                         Row{LR_PARAM_WHITE_POINT, 10000.0, 0x00000000u}}) {
    SCOPED_TRACE("parameter " + std::to_string(row.index));
    const lr_float_slider_def& s = host().param(row.index).u.slider;
    // The range is the same for both sliders. As floats, the valid limits are -10000000 and
    // 10000000 and the slider ends -10000 and 10000, so each slider starts at one end of its
    // track: black at the low end, white at the high end. The default patterns are 5000 for black
    // and 0 for white.
    EXPECT_EQ(s.value, row.value);
    EXPECT_EQ(bits(s.default_value), row.default_bits);
    EXPECT_EQ(bits(s.valid_min), 0xCB189680u);
    EXPECT_EQ(bits(s.valid_max), 0x4B189680u);
    EXPECT_EQ(bits(s.slider_min), 0xC61C4000u);
    EXPECT_EQ(bits(s.slider_max), 0x461C4000u);
    EXPECT_EQ(s.precision, 1);
    EXPECT_EQ(s.display_flags, 0u);
    EXPECT_THAT(s.reserved, Each(0));
  }
}

TEST_F(ParamsSetupTest, CheckboxesReuseTheWhitePointRecord) {
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  // The bytes the checkbox part leaves of the white point's value.
  const double white = 10000.0;
  // On a little-endian machine the double 10000.0 is stored as five zero bytes, then 0x88, 0xC3,
  // 0x40. The checkbox value and its default cover the first five, so bytes 5 to 7 show through as
  // its reserved bytes. A record cleared between parameters would give zeros there.
  std::array<std::uint8_t, sizeof white> white_bytes;
  std::memcpy(white_bytes.data(), &white, sizeof white);

  struct Row {
    std::int32_t index;
    std::int32_t value;
  };
  for (const Row& row :
       {Row{LR_PARAM_ANTI_ALIAS, 0}, Row{LR_PARAM_CLAMP_OUTPUT, 1},
        Row{LR_PARAM_INVERT, 0}}) {
    SCOPED_TRACE("parameter " + std::to_string(row.index));
    const lr_param_def& def = host().param(row.index);
    EXPECT_EQ(def.u.checkbox.value, row.value);
    EXPECT_EQ(def.u.checkbox.default_value, row.value);
    EXPECT_EQ(host().param_label(row.index), "");
    EXPECT_THAT(def.u.checkbox.reserved,
                ElementsAre(white_bytes[5], white_bytes[6], white_bytes[7]));
    // The slider fields past the checkbox part reach the host unchanged.
    EXPECT_EQ(bits(def.u.slider.valid_min), 0xCB189680u);
    EXPECT_EQ(bits(def.u.slider.slider_max), 0x461C4000u);
    EXPECT_EQ(def.u.slider.precision, 1);
  }
}

TEST_F(ParamsSetupTest, AsksForCompAndLayerClicksOnce) {
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  // An ASSERT, so that element 0 is not read from an empty list when no registration was made.
  ASSERT_EQ(host().custom_ui().size(), 1u);
  const lr_custom_ui_info& ui = host().custom_ui()[0];
  // The parentheses keep the macro from splitting the braced list at its commas. std::array
  // deduces its type here because all nine fields have the same one.
  EXPECT_THAT(
      (std::array{ui.events, ui.comp_width, ui.comp_height, ui.comp_alignment,
                  ui.layer_width, ui.layer_height, ui.layer_alignment,
                  ui.preview_width, ui.preview_height}),
      ElementsAre(3, 0, 0, 0, 100, 100, 0, 0, 0));
}

TEST_F(ParamsSetupTest, FailingAddParamEndsSetupThere) {
  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE("add_param " + std::to_string(failing) + " fails");
    // Each round needs a session of its own: parameters already added and calls already counted
    // would otherwise shift which add_param is the failing one. With failing = 3, the popup and
    // the black point are in, which with the input layer makes three.
    Host session(shared_module());
    ASSERT_EQ(session.global_setup(), LR_ERR_NONE);
    session.faults().fail(call::kAddParam, failing, 0x2A);
    // The value 99 is one that setup would not write, so finding it afterwards proves that the
    // count was left alone.
    session.before_next_command(
        [](lr_in_data&, lr_out_data& out) { out.num_params = 99; });
    EXPECT_EQ(session.params_setup(), 0x2A);
    // The input layer and the parameters before the failing one.
    EXPECT_EQ(session.param_count(), failing);
    EXPECT_EQ(session.ledger().count("register_ui"), 0u);
    EXPECT_EQ(session.out().num_params, 99);
    EXPECT_EQ(session.out().out_flags, 0u);
    EXPECT_EQ(session.message(), "");
    // This session is not the fixture's host(), so the test finishes it and looks at its
    // violations itself.
    session.finish();
    EXPECT_THAT(session.check(), ElementsAre());
  }
}

// Here all six parameters are already in when the call fails, so the count is still written over
// the 99, and the failing call's code is returned. After a failing add_param the count stays as it
// was.
TEST_F(ParamsSetupTest, FailingCustomUiStillReportsSevenParameters) {
  host().faults().fail(call::kRegisterUi, 1, 0x2B);
  preset_param_count(99);
  EXPECT_EQ(host().params_setup(), 0x2B);
  EXPECT_EQ(host().param_count(), LR_PARAM_COUNT);
  EXPECT_EQ(host().out().num_params, LR_PARAM_COUNT);
}

// A translated name longer than the 31 bytes the field holds reaches the
// copy callback already cut at a character boundary (the host records an
// overrun otherwise).
TEST_F(ParamsSetupTest, LongTranslatedNamesAreCutAtACharacterBoundary) {
  // Thirty bytes leave room for one more. "é" takes two, so the name ends at 30; 29 letters and a
  // three-byte character make 32, so it ends at 29; 28 and a four-byte character also make 32, so
  // it ends at 28.
  const std::string a30(30, 'a');
  struct Row {
    int string_index;
    std::int32_t param;
    std::string translation;
    std::string expected;
  };
  const Row rows[] = {
      {8, LR_PARAM_BLACK_POINT, a30 + "b", a30 + "b"},   // fits
      {9, LR_PARAM_WHITE_POINT, a30 + "bc", a30 + "b"},  // one too many
      {1, LR_PARAM_CHANNEL, a30 + "\xC3\xA9x", a30},     // é split
      {20, LR_PARAM_ANTI_ALIAS, a30.substr(1) + "\xE2\x82\xAC!", a30.substr(1)},
      {21, LR_PARAM_CLAMP_OUTPUT, a30.substr(2) + "\xF0\x9F\x98\x80",
       a30.substr(2)},  // a four-byte character split
  };
  // All five texts are set before the single setup, so each name is cut in the same run and a long
  // one cannot disturb its neighbours unnoticed.
  for (const Row& row : rows)
    host().translate(row.string_index, row.translation);
  ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  for (const Row& row : rows) {
    SCOPED_TRACE("parameter " + std::to_string(row.param));
    EXPECT_EQ(name_of(host().param(row.param)), row.expected);
  }
}

}  // namespace
}  // namespace lumenrake::sim

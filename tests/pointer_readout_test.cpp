// The pointer readout as the host sees it: a click in a layer window or a
// composition window, the two lines in the info panel and the host calls in
// between, for every channel type, the depth limits, the mapping from
// pointer to layer and chunk pixel, and the events it leaves alone.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/readout_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ------------------------------------------------ every channel type

struct ValueRow {
  const char* name;
  std::int32_t popup;
  // Type, data type and dimension describe both the channel and its chunk, so the two agree in
  // this table. Rows where they disagree belong to the failure tests.
  std::uint32_t channel_type;
  std::uint32_t data_type;
  std::int32_t dimension;
  // The raw bytes of one chunk pixel, dimension times the size of one component: three floats for
  // a normal make 12 bytes.
  std::vector<std::uint8_t> element;
  const char* line2;
};

// GoogleTest finds this overload by the argument's type and prints the row's name when a test
// fails, where it would otherwise dump the bytes of the struct.
void PrintTo(const ValueRow& row, std::ostream* os) {
  *os << row.name;
}

// The unclamped rows share an exponent in their fourth byte: a component shows as byte ×
// 2^(exponent − 128). {128, 64, 0, 129} gives 128 × 2 = 256.0 and 64 × 2 = 128.0; exponent 128
// leaves 255 as it is; exponent 0 makes 255 so small that it prints as 0.0. Background bytes are
// shown as they are, and floats are rounded to two decimals.
const ValueRow kValueRows[] = {
    {.name = "Depth",
     .popup = LR_POPUP_DEPTH,
     .channel_type = LR_CHANNEL_DEPTH,
     .data_type = LR_DATA_FLOAT32,
     .dimension = 1,
     .element = bytes_of<float>({12.3456f}),
     .line2 = "Depth 12.35"},
    {.name = "ObjectId",
     .popup = LR_POPUP_OBJECT_ID,
     .channel_type = LR_CHANNEL_OBJECT_ID,
     .data_type = LR_DATA_UINT16,
     .dimension = 1,
     .element = bytes_of<std::uint16_t>({300}),
     .line2 = "Object ID 300"},
    {.name = "TextureUv",
     .popup = LR_POPUP_TEXTURE_UV,
     .channel_type = LR_CHANNEL_TEXTURE_UV,
     .data_type = LR_DATA_FLOAT32,
     .dimension = 2,
     .element = bytes_of<float>({0.25f, 0.75f}),
     .line2 = "Texture uv 0.25, 0.75"},
    {.name = "Normals",
     .popup = LR_POPUP_NORMALS,
     .channel_type = LR_CHANNEL_NORMALS,
     .data_type = LR_DATA_FLOAT32,
     .dimension = 3,
     .element = bytes_of<float>({0.5f, -0.25f, 1.0f}),
     .line2 = "Normal 0.50, -0.25, 1.00"},
    {.name = "Coverage",
     .popup = LR_POPUP_COVERAGE,
     .channel_type = LR_CHANNEL_COVERAGE,
     .data_type = LR_DATA_FLOAT32,
     .dimension = 1,
     .element = bytes_of<float>({0.5f}),
     .line2 = "Coverage 0.50"},
    {.name = "Background",
     .popup = LR_POPUP_BACKGROUND,
     .channel_type = LR_CHANNEL_BACKGROUND,
     .data_type = LR_DATA_UINT8,
     .dimension = 3,
     .element = {12, 34, 56},
     .line2 = "Background Color 12 34 56"},
    {.name = "Unclamped",
     .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED,
     .data_type = LR_DATA_UINT8,
     .dimension = 4,
     .element = {128, 64, 0, 129},
     .line2 = "Unclamped Color 256.0 128.0 0.0"},
    {.name = "UnclampedUnitExponent",
     .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED,
     .data_type = LR_DATA_UINT8,
     .dimension = 4,
     .element = {255, 0, 0, 128},
     .line2 = "Unclamped Color 255.0 0.0 0.0"},
    // No special case for all zeros, unlike the render.
    {.name = "UnclampedZero",
     .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED,
     .data_type = LR_DATA_UINT8,
     .dimension = 4,
     .element = {0, 0, 0, 0},
     .line2 = "Unclamped Color 0.0 0.0 0.0"},
    {.name = "UnclampedSmallestExponent",
     .popup = LR_POPUP_UNCLAMPED,
     .channel_type = LR_CHANNEL_UNCLAMPED,
     .data_type = LR_DATA_UINT8,
     .dimension = 4,
     .element = {255, 1, 0, 0},
     .line2 = "Unclamped Color 0.0 0.0 0.0"},
    {.name = "MaterialId",
     .popup = LR_POPUP_MATERIAL_ID,
     .channel_type = LR_CHANNEL_MATERIAL_ID,
     .data_type = LR_DATA_UINT8,
     .dimension = 1,
     .element = {7},
     .line2 = "Material ID 7"},
};

// Runs each row once per window kind, 11 rows by 2 windows, so the composition path must show the
// same text as the layer path.
class ReadoutValueTest : public PointerReadoutTest,
                         public ::testing::WithParamInterface<
                             std::tuple<ValueRow, std::uint32_t>> {};

TEST_P(ReadoutValueTest, ShowsCoordinatesAndRawValue) {
  const auto& [row, kind] = GetParam();
  // The window kind is part of the state the click is built from, so it is set before click_over.
  if (kind == LR_WINDOW_COMP) use_composition_window();
  add(channel(
      row.channel_type, row.data_type, row.dimension,
      chunk_with(row.data_type, row.dimension, kPixelX, kPixelY, row.element)));
  choose(row.popup);

  click_over(kPixelX, kPixelY);

  EXPECT_EQ(panel().line1, "Layer Coordinates: 10, 20");
  EXPECT_EQ(panel().line2, row.line2);
  EXPECT_EQ(host().message(), "");
  EXPECT_FALSE(display_error());
  // A copy, because the composition case inserts one call. The extra conversion goes in at index
  // 1, right after window_to_source, whose result it takes from composition to layer space.
  std::vector<std::string> calls = kFullReadout;
  // Only a composition window needs the second conversion.
  if (kind == LR_WINDOW_COMP) calls.insert(calls.begin() + 1, "comp_to_layer");
  EXPECT_THAT(readout_calls(host().ledger()), ElementsAreArray(calls));
}

// The prefix is left empty, so the test names start with the suite's name.
INSTANTIATE_TEST_SUITE_P(, ReadoutValueTest,
                         ::testing::Combine(::testing::ValuesIn(kValueRows),
                                            ::testing::Values(LR_WINDOW_LAYER,
                                                              LR_WINDOW_COMP)),
                         [](const auto& p) {
                           // Test names within a suite must be unique and are built from letters
                           // and digits. Each row appears twice, so the window suffix tells the
                           // two apart, as in DepthInComposition and DepthInLayer.
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == LR_WINDOW_COMP
                                       ? "InComposition"
                                       : "InLayer");
                         });

TEST_F(PointerReadoutTest, ConvertsAtTheCurrentTimeAndScale) {
  use_composition_window();
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));
  // The arguments are layer pixels, whichever window is in use. The grid holds 100 × x + y at
  // chunk pixel (x, y), so (3, 4) must read 304.00, and a swapped x and y would read 403.00.
  click_over(3, 4);
  EXPECT_EQ(panel().line1, coordinates(3, 4));
  EXPECT_EQ(panel().line2, "Depth 304.00");
  // One conversion, and it carries the time and time scale of the project rather than zeros. A
  // wrong time would convert against the layer's place in another frame.
  EXPECT_THAT(host().ledger().texts_of({"comp_to_layer"}),
              ElementsAre(HasSubstr("t=48 scale=24")));
}

// --------------------------------------------------------------- depth

struct DepthRow {
  const char* name;
  // Written to the chunk as a float, so the limits are tested on values that a float can hold.
  float depth;
  const char* line2;
};

void PrintTo(const DepthRow& row, std::ostream* os) {
  *os << row.name;
}

// Near 10000000 neighbouring floats are 1 apart, so 10000001 is the first value past the limit. A
// NaN fails both comparisons and is therefore formatted as a number. The float -0.125 lies exactly
// between -0.13 and -0.12, and the tie goes to the even digit.
const DepthRow kDepthRows[] = {
    {"BelowMinusLimit", -2e7f, "Minus Infinity"},
    {"AbovePlusLimit", 2e7f, "Plus Infinity"},
    {"JustAbovePlusLimit", 10000001.0f, "Plus Infinity"},
    {"PositiveInfinity", std::numeric_limits<float>::infinity(),
     "Plus Infinity"},
    {"NegativeInfinity", -std::numeric_limits<float>::infinity(),
     "Minus Infinity"},
    // Both comparisons are strict: the limits themselves are numbers.
    {"ExactlyPlusLimit", 1e7f, "Depth 10000000.00"},
    {"ExactlyMinusLimit", -1e7f, "Depth -10000000.00"},
    {"NotANumber", std::numeric_limits<float>::quiet_NaN(), "Depth nan"},
    {"Negative", -0.125f, "Depth -0.12"},
};

class ReadoutDepthTest : public PointerReadoutTest,
                         public ::testing::WithParamInterface<DepthRow> {};

// The depth travels through a real chunk and the full readout, so the test covers the limits as
// applied to a sampled value, not to a number handed over directly.
TEST_P(ReadoutDepthTest, ShowsDepthOrInfinity) {
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({GetParam().depth}))));
  click_over(kPixelX, kPixelY);
  EXPECT_EQ(panel().line2, GetParam().line2);
}

INSTANTIATE_TEST_SUITE_P(, ReadoutDepthTest, ::testing::ValuesIn(kDepthRows),
                         [](const auto& p) { return p.param.name; });

// ------------------------------------------- coordinates and positions

struct PositionRow {
  const char* name;
  // Numerator and denominator of the chunk's resolution against the layer's. The denominator is
  // unsigned, which the row with 0xFFFFFFFF relies on.
  Ratio down_x, down_y;
  // Zoom first, then the window position of the layer's origin: a layer coordinate is (window −
  // origin) / zoom.
  View view;
  std::int32_t click_x, click_y;
  // False where the pointer is refused before any host conversion. It says nothing of the sample:
  // a row can convert and still have no value to show.
  bool converted;  // the conversions ran
  std::string line1;
  std::string line2;
};

void PrintTo(const PositionRow& row, std::ostream* os) {
  *os << row.name;
}

const PositionRow kPositionRows[] = {
    {.name = "HalfResolution",
     .down_x = {1, 2},
     .down_y = {1, 2},
     .view = {1, 0, 0},
     .click_x = 11,
     .click_y = 7,
     .converted = true,
     .line1 = "Layer Coordinates: 11, 7",
     .line2 = "Depth 503.00"},
    // trunc(-0.5) is 0: the chunk's first column.
    {.name = "HalfResolutionTruncatesTowardZero",
     .down_x = {1, 2},
     .down_y = {1, 2},
     .view = {1, 0, 0},
     .click_x = -1,
     .click_y = 7,
     .converted = true,
     .line1 = "Layer Coordinates: -1, 7",
     .line2 = "Depth 3.00"},
    {.name = "FullResolutionLeftOfLayer",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = -1,
     .click_y = 7,
     .converted = true,
     .line1 = "Layer Coordinates: -1, 7",
     .line2 = kNotAvailable},
    // (0 − 1) / 2 = −0.5 pixels: rounded toward minus infinity.
    {.name = "HalfPixelLeftRoundsDown",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {2, 1, 1},
     .click_x = 0,
     .click_y = 5,
     .converted = true,
     .line1 = "Layer Coordinates: -1, 2",
     .line2 = kNotAvailable},
    {.name = "LargestFixedPointer",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {4000, 0, 0},
     .click_x = 32767,
     .click_y = 5000,
     .converted = true,
     .line1 = "Layer Coordinates: 8, 1",
     .line2 = "Depth 801.00"},
    {.name = "MostNegativeFixedPointer",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {-4000, 0, 0},
     .click_x = -32767,
     .click_y = -5000,
     .converted = true,
     .line1 = "Layer Coordinates: 8, 1",
     .line2 = "Depth 801.00"},
    // 16.16 cannot carry these: no conversion, no sample.
    {.name = "PointerTooFarRight",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 32768,
     .click_y = 5,
     .converted = false,
     .line1 = "Layer Coordinates: 32768, 5",
     .line2 = kNotAvailable},
    {.name = "PointerTooFarUp",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 5,
     .click_y = -32768,
     .converted = false,
     .line1 = "Layer Coordinates: 5, -32768",
     .line2 = kNotAvailable},
    {.name = "PointerAtInt32Extremes",
     .down_x = {1, 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = std::numeric_limits<std::int32_t>::min(),
     .click_y = std::numeric_limits<std::int32_t>::max(),
     .converted = false,
     .line1 = "Layer Coordinates: -2147483648, 2147483647",
     .line2 = kNotAvailable},
    {.name = "ZeroDenominator",
     .down_x = {1, 0},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 3,
     .click_y = 4,
     .converted = true,
     .line1 = "Layer Coordinates: 3, 4",
     .line2 = kNotAvailable},
    {.name = "ZeroOverZero",
     .down_x = {1, 1},
     .down_y = {0, 0},
     .view = {1, 0, 0},
     .click_x = 3,
     .click_y = 4,
     .converted = true,
     .line1 = "Layer Coordinates: 3, 4",
     .line2 = kNotAvailable},
    {.name = "ChunkPositionBeyondInt32",
     .down_x = {std::numeric_limits<std::int32_t>::max(), 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 2,
     .click_y = 4,
     .converted = true,
     .line1 = "Layer Coordinates: 2, 4",
     .line2 = kNotAvailable},
    {.name = "ChunkPositionBelowInt32",
     .down_x = {std::numeric_limits<std::int32_t>::min(), 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 2,
     .click_y = 4,
     .converted = true,
     .line1 = "Layer Coordinates: 2, 4",
     .line2 = kNotAvailable},
    // −2^31 × 1 still fits: a real position, outside the chunk.
    {.name = "ChunkPositionAtInt32Min",
     .down_x = {std::numeric_limits<std::int32_t>::min(), 1},
     .down_y = {1, 1},
     .view = {1, 0, 0},
     .click_x = 1,
     .click_y = 4,
     .converted = true,
     .line1 = "Layer Coordinates: 1, 4",
     .line2 = kNotAvailable},
    {.name = "LargeDenominator",
     .down_x = {1, 0xFFFFFFFFu},
     .down_y = {3, 4},
     .view = {1, 0, 0},
     .click_x = 9,
     .click_y = 9,
     .converted = true,
     .line1 = "Layer Coordinates: 9, 9",
     .line2 = "Depth 6.00"},
};

// Each row sets resolution, view and pointer together, since the chunk pixel that is read depends
// on all three.
class ReadoutPositionTest : public PointerReadoutTest,
                            public ::testing::WithParamInterface<PositionRow> {
};

TEST_P(ReadoutPositionTest, MapsPointerToLayerAndChunk) {
  const PositionRow& row = GetParam();
  // A reference into the host's own project: the assignments below change what the effect is told
  // on the next event, so they come before the click.
  Project& p = host().project();
  p.downsample_x = row.down_x;
  p.downsample_y = row.down_y;
  p.view = row.view;
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));

  // Takes window pixels, unlike click_over, so that the view's zoom and origin take part in the
  // result.
  click_window(row.click_x, row.click_y);

  EXPECT_EQ(panel().line1, row.line1);
  EXPECT_EQ(panel().line2, row.line2);
  // Zero calls for a refused pointer shows that the range is checked first, and that an
  // out-of-range value never reaches the host in fixed-point form.
  EXPECT_EQ(host().ledger().count("window_to_source"), row.converted ? 1u : 0u);
  EXPECT_EQ(host().message(), "");
}

INSTANTIATE_TEST_SUITE_P(, ReadoutPositionTest,
                         ::testing::ValuesIn(kPositionRows),
                         [](const auto& p) { return p.param.name; });

// ----------------------------------------------------- channel choice

TEST_F(PointerReadoutTest, ReadsPlainDepthWhateverTheAntiAliasOrPopup) {
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({1.5f}))));
  // The anti-aliased depth holds a different value, so reading the wrong channel would show as
  // 2.50. The checkbox set below must not lead the readout to it.
  add(channel(LR_CHANNEL_DEPTH_AA, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({2.5f}))));
  host().set_param(LR_PARAM_ANTI_ALIAS, 1);
  // The popup has items 1 to 8, so 0 and 9 lie just outside on either side, and both are read as
  // depth. The first element is converted explicitly so that the list has a single element type.
  for (std::int32_t popup : {std::int32_t{LR_POPUP_DEPTH}, 0, 9}) {
    SCOPED_TRACE(popup);
    choose(popup);
    click_over(kPixelX, kPixelY);
    EXPECT_EQ(panel().line2, "Depth 1.50");
    // Exactly one search in each round, for plain depth. An effect that tried the anti-aliased
    // channel first and then fell back would show the right text but fail here.
    EXPECT_THAT(host().ledger().texts_of({"channel_find"}),
                ElementsAre("channel_find 0 DPTH"));
  }
}

// ------------------------------------------------------- other events

struct OtherEventRow {
  const char* name;
  std::int32_t event_type;
  // Unsigned, so that a kind with the top bit set can be given. Read as signed it would be
  // negative, and a check such as "at most 1" would wrongly let it through.
  std::uint32_t window_kind;
  int context;  // 0: a window, 1: null handle, 2: handle to a null record
};

void PrintTo(const OtherEventRow& row, std::ostream* os) {
  *os << row.name;
}

// Each row breaks one condition of a readout: the window kind, the event type, the context handle
// or the window record behind it. The other conditions hold, so that one alone must stop the
// event.
const OtherEventRow kOtherEvents[] = {
    {"ClickInOtherWindow", LR_EVENT_CLICK, 2, 0},
    {"ClickInWindowOfHighKind", LR_EVENT_CLICK, 0x80000000u, 0},
    {"OtherEventInLayerWindow", 1, LR_WINDOW_LAYER, 0},
    {"OtherEventInComposition", 3, LR_WINDOW_COMP, 0},
    {"ClickWithoutContext", LR_EVENT_CLICK, LR_WINDOW_LAYER, 1},
    {"ClickWithoutWindowRecord", LR_EVENT_CLICK, LR_WINDOW_LAYER, 2},
};

// The rows differ in what is wrong with the event but share one expected result, so the table has
// no column for it.
class ReadoutOtherEventTest
    : public PointerReadoutTest,
      public ::testing::WithParamInterface<OtherEventRow> {};

TEST_P(ReadoutOtherEventTest, DoesNothing) {
  const OtherEventRow& row = GetParam();
  // There is a depth value ready to be read, so an empty panel means that the event was ignored
  // and not that there was nothing to show.
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));
  EventRecord event(row.event_type, row.window_kind, 6, 8);
  // The record is first built whole and then loses its context or window. The effect has to test
  // the handle before it follows it, and then the record that the handle leads to.
  if (row.context == 1) event.set_null_context();
  if (row.context == 2) event.set_null_window();
  // Drops the calls made while the session was set up, which would otherwise hide whether the
  // event caused any.
  host().ledger().clear();

  EXPECT_EQ(send_event(host(), event), LR_ERR_NONE);

  // The event record is the host's as well: an ignored event must come back as it was sent, not
  // marked as handled.
  EXPECT_TRUE(event.untouched());
  EXPECT_TRUE(panel().empty());
  // Stricter than an empty panel: not even a suite may be acquired for an event that is left
  // alone.
  EXPECT_TRUE(host().ledger().entries().empty());
  EXPECT_EQ(host().message(), "");
}

INSTANTIATE_TEST_SUITE_P(, ReadoutOtherEventTest,
                         ::testing::ValuesIn(kOtherEvents),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lumenrake::sim

// The pointer readout as the host sees it: a click in a layer window or a
// composition window, the two lines in the info panel, the host calls in
// between, and every way the readout can end.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "params/param_ids.h"
#include "sim/events.h"
#include "sim/info_panel.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr const char* kSuiteMessage = "Cannot acquire multi-channel suite.";
constexpr const char* kNotAvailable = "Channel not available.";

// The layer pixel the stories click over, and the chunk it lies in.
constexpr std::int32_t kPixelX = 10;
constexpr std::int32_t kPixelY = 20;
constexpr std::int32_t kChunkWidth = 16;
constexpr std::int32_t kChunkHeight = 24;

template <typename T>
std::vector<std::uint8_t> bytes_of(std::initializer_list<T> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// A zeroed chunk with `element` at chunk pixel (x, y).
ChannelChunk chunk_with(std::uint32_t data_type, std::int32_t dimension,
                        std::int32_t x, std::int32_t y,
                        const std::vector<std::uint8_t>& element) {
  ChannelChunk c;
  c.data_type = data_type;
  c.width = kChunkWidth;
  c.height = kChunkHeight;
  c.dimension = dimension;
  const std::size_t pixel = std::size_t(dimension) * component_size(data_type);
  c.bytes.assign(std::size_t(kChunkWidth * kChunkHeight) * pixel, 0);
  std::memcpy(c.bytes.data() + std::size_t(y * kChunkWidth + x) * pixel,
              element.data(), std::min(element.size(), pixel));
  return c;
}

// A depth chunk whose pixel (x, y) holds 100 x + y.
ChannelChunk depth_grid() {
  std::vector<float> values;
  for (int y = 0; y < kChunkHeight; ++y) {
    for (int x = 0; x < kChunkWidth; ++x) values.push_back(100.0f * x + y);
  }
  return ChannelChunk::floats(kChunkWidth, kChunkHeight, 1, values);
}

AuxChannel channel(std::uint32_t type, std::uint32_t described,
                   std::int32_t dimension, ChannelChunk chunk) {
  AuxChannel c;
  c.channel_type = type;
  c.data_type = described;
  c.dimension = dimension;
  c.default_chunk = std::move(chunk);
  return c;
}

// The host calls of a readout, in order, in short: suites by their user.
std::vector<std::string> readout_calls(const Ledger& ledger) {
  std::vector<std::string> out;
  for (const LedgerEntry& e : ledger.entries()) {
    const std::string who = e.qualifier == LR_CHANNEL_SUITE   ? " channels"
                            : e.qualifier == LR_ADV_APP_SUITE ? " app"
                                                              : "";
    if (e.name == "acquire_suite" || e.name == "release_suite" ||
        e.name.starts_with("channel_") || e.name == "window_to_source" ||
        e.name == "comp_to_layer" || e.name == "info_draw_text") {
      out.push_back(e.name + who);
    }
  }
  return out;
}

const std::vector<std::string> kFullReadout = {
    "window_to_source",  "acquire_suite channels", "channel_find",
    "channel_checkout",  "channel_checkin",        "release_suite channels",
    "acquire_suite app", "info_draw_text",         "release_suite app"};

class PointerReadoutTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
    Project& p = host().project();
    p.current_time = 48;
    // Layer window: window pixel = 2 × layer pixel + (5, 3).
    // Composition window: window pixel = composition pixel − (20, 10), with
    // the layer at (100, 50) in the composition at the current time only.
    p.window_kind = LR_WINDOW_LAYER;
    p.view = {2.0, 5.0, 3.0};
    p.layer_position_at[48] = {100.0, 50.0};
    p.layer_position = {-1000.0, -1000.0};
  }

  void use_composition_window() {
    host().project().window_kind = LR_WINDOW_COMP;
    host().project().view = {1.0, -20.0, -10.0};
  }

  void add(AuxChannel c) { host().project().channels.push_back(std::move(c)); }
  void choose(std::int32_t popup) { host().set_param(kParamChannel, popup); }

  // The window pixel over the middle of layer pixel (x, y).
  std::pair<std::int32_t, std::int32_t> over(std::int32_t x, std::int32_t y) {
    if (host().project().window_kind == LR_WINDOW_COMP) {
      return {x + 100 - 20, y + 50 - 10};
    }
    return {2 * x + 5 + 1, 2 * y + 3 + 1};
  }

  // Sends the event; the event command gives 0 and the record comes back
  // cleared, whatever the readout met.
  void send(EventRecord& event) {
    host().ledger().clear();
    EXPECT_EQ(send_event(host(), event), LR_ERR_NONE);
    EXPECT_TRUE(event.cleared());
  }

  void click_window(std::int32_t x, std::int32_t y) {
    EventRecord event(LR_EVENT_CLICK, host().project().window_kind, x, y);
    send(event);
  }

  void click_over(std::int32_t x, std::int32_t y) {
    auto [wx, wy] = over(x, y);
    click_window(wx, wy);
  }

  InfoPanel& panel() { return info_panel(host()); }

  std::string coordinates(std::int32_t x, std::int32_t y) {
    return "Layer Coordinates: " + std::to_string(x) + ", " + std::to_string(y);
  }

  bool display_error() const {
    return (host_const().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR) != 0;
  }

 private:
  const Host& host_const() const {
    return const_cast<PointerReadoutTest*>(this)->host();
  }
};

// ------------------------------------------------ every channel type

struct ValueRow {
  const char* name;
  std::int32_t popup;
  std::uint32_t channel_type;
  std::uint32_t data_type;
  std::int32_t dimension;
  std::vector<std::uint8_t> element;
  const char* line2;
};

void PrintTo(const ValueRow& row, std::ostream* os) {
  *os << row.name;
}

const ValueRow kValueRows[] = {
    {"Depth", kChannelDepth, LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
     bytes_of<float>({12.3456f}), "Depth 12.35"},
    {"ObjectId", kChannelObjectId, LR_CHANNEL_OBJECT_ID, LR_DATA_UINT16, 1,
     bytes_of<std::uint16_t>({300}), "Object ID 300"},
    {"TextureUv", kChannelTextureUv, LR_CHANNEL_TEXTURE_UV, LR_DATA_FLOAT32, 2,
     bytes_of<float>({0.25f, 0.75f}), "Texture uv 0.25, 0.75"},
    {"Normals", kChannelNormals, LR_CHANNEL_NORMALS, LR_DATA_FLOAT32, 3,
     bytes_of<float>({0.5f, -0.25f, 1.0f}), "Normal 0.50, -0.25, 1.00"},
    {"Coverage", kChannelCoverage, LR_CHANNEL_COVERAGE, LR_DATA_FLOAT32, 1,
     bytes_of<float>({0.5f}), "Coverage 0.50"},
    {"Background",
     kChannelBackground,
     LR_CHANNEL_BACKGROUND,
     LR_DATA_UINT8,
     3,
     {12, 34, 56},
     "Background Color 12 34 56"},
    {"Unclamped",
     kChannelUnclamped,
     LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8,
     4,
     {128, 64, 0, 129},
     "Unclamped Color 256.0 128.0 0.0"},
    {"UnclampedUnitExponent",
     kChannelUnclamped,
     LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8,
     4,
     {255, 0, 0, 128},
     "Unclamped Color 255.0 0.0 0.0"},
    // No special case for all zeros, unlike the render.
    {"UnclampedZero",
     kChannelUnclamped,
     LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8,
     4,
     {0, 0, 0, 0},
     "Unclamped Color 0.0 0.0 0.0"},
    {"UnclampedSmallestExponent",
     kChannelUnclamped,
     LR_CHANNEL_UNCLAMPED,
     LR_DATA_UINT8,
     4,
     {255, 1, 0, 0},
     "Unclamped Color 0.0 0.0 0.0"},
    {"MaterialId",
     kChannelMaterialId,
     LR_CHANNEL_MATERIAL_ID,
     LR_DATA_UINT8,
     1,
     {7},
     "Material ID 7"},
};

class ReadoutValueTest : public PointerReadoutTest,
                         public ::testing::WithParamInterface<
                             std::tuple<ValueRow, std::uint32_t>> {};

TEST_P(ReadoutValueTest, ShowsCoordinatesAndRawValue) {
  const auto& [row, kind] = GetParam();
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
  std::vector<std::string> calls = kFullReadout;
  // Only a composition window needs the second conversion.
  if (kind == LR_WINDOW_COMP) calls.insert(calls.begin() + 1, "comp_to_layer");
  EXPECT_THAT(readout_calls(host().ledger()), ElementsAreArray(calls));
}

INSTANTIATE_TEST_SUITE_P(, ReadoutValueTest,
                         ::testing::Combine(::testing::ValuesIn(kValueRows),
                                            ::testing::Values(LR_WINDOW_LAYER,
                                                              LR_WINDOW_COMP)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == LR_WINDOW_COMP
                                       ? "InComposition"
                                       : "InLayer");
                         });

TEST_F(PointerReadoutTest, ConvertsAtTheCurrentTimeAndScale) {
  use_composition_window();
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));
  click_over(3, 4);
  EXPECT_EQ(panel().line1, coordinates(3, 4));
  EXPECT_EQ(panel().line2, "Depth 304.00");
  EXPECT_THAT(host().ledger().texts_of({"comp_to_layer"}),
              ElementsAre(HasSubstr("t=48 scale=24")));
}

// --------------------------------------------------------------- depth

struct DepthRow {
  const char* name;
  float depth;
  const char* line2;
};

void PrintTo(const DepthRow& row, std::ostream* os) {
  *os << row.name;
}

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
  Ratio down_x, down_y;
  View view;
  std::int32_t click_x, click_y;
  bool converted;  // the conversions ran
  std::string line1;
  std::string line2;
};

void PrintTo(const PositionRow& row, std::ostream* os) {
  *os << row.name;
}

const PositionRow kPositionRows[] = {
    {"HalfResolution",
     {1, 2},
     {1, 2},
     {1, 0, 0},
     11,
     7,
     true,
     "Layer Coordinates: 11, 7",
     "Depth 503.00"},
    // trunc(-0.5) is 0: the chunk's first column.
    {"HalfResolutionTruncatesTowardZero",
     {1, 2},
     {1, 2},
     {1, 0, 0},
     -1,
     7,
     true,
     "Layer Coordinates: -1, 7",
     "Depth 3.00"},
    {"FullResolutionLeftOfLayer",
     {1, 1},
     {1, 1},
     {1, 0, 0},
     -1,
     7,
     true,
     "Layer Coordinates: -1, 7",
     kNotAvailable},
    // (0 − 1) / 2 = −0.5 pixels: rounded toward minus infinity.
    {"HalfPixelLeftRoundsDown",
     {1, 1},
     {1, 1},
     {2, 1, 1},
     0,
     5,
     true,
     "Layer Coordinates: -1, 2",
     kNotAvailable},
    {"LargestFixedPointer",
     {1, 1},
     {1, 1},
     {4000, 0, 0},
     32767,
     5000,
     true,
     "Layer Coordinates: 8, 1",
     "Depth 801.00"},
    {"MostNegativeFixedPointer",
     {1, 1},
     {1, 1},
     {-4000, 0, 0},
     -32767,
     -5000,
     true,
     "Layer Coordinates: 8, 1",
     "Depth 801.00"},
    // 16.16 cannot carry these: no conversion, no sample.
    {"PointerTooFarRight",
     {1, 1},
     {1, 1},
     {1, 0, 0},
     32768,
     5,
     false,
     "Layer Coordinates: 32768, 5",
     kNotAvailable},
    {"PointerTooFarUp",
     {1, 1},
     {1, 1},
     {1, 0, 0},
     5,
     -32768,
     false,
     "Layer Coordinates: 5, -32768",
     kNotAvailable},
    {"PointerAtInt32Extremes",
     {1, 1},
     {1, 1},
     {1, 0, 0},
     std::numeric_limits<std::int32_t>::min(),
     std::numeric_limits<std::int32_t>::max(),
     false,
     "Layer Coordinates: -2147483648, 2147483647",
     kNotAvailable},
    {"ZeroDenominator",
     {1, 0},
     {1, 1},
     {1, 0, 0},
     3,
     4,
     true,
     "Layer Coordinates: 3, 4",
     kNotAvailable},
    {"ZeroOverZero",
     {1, 1},
     {0, 0},
     {1, 0, 0},
     3,
     4,
     true,
     "Layer Coordinates: 3, 4",
     kNotAvailable},
    {"ChunkPositionBeyondInt32",
     {std::numeric_limits<std::int32_t>::max(), 1},
     {1, 1},
     {1, 0, 0},
     2,
     4,
     true,
     "Layer Coordinates: 2, 4",
     kNotAvailable},
    {"ChunkPositionBelowInt32",
     {std::numeric_limits<std::int32_t>::min(), 1},
     {1, 1},
     {1, 0, 0},
     2,
     4,
     true,
     "Layer Coordinates: 2, 4",
     kNotAvailable},
    // −2^31 × 1 still fits: a real position, outside the chunk.
    {"ChunkPositionAtInt32Min",
     {std::numeric_limits<std::int32_t>::min(), 1},
     {1, 1},
     {1, 0, 0},
     1,
     4,
     true,
     "Layer Coordinates: 1, 4",
     kNotAvailable},
    {"LargeDenominator",
     {1, 0xFFFFFFFFu},
     {3, 4},
     {1, 0, 0},
     9,
     9,
     true,
     "Layer Coordinates: 9, 9",
     "Depth 6.00"},
};

class ReadoutPositionTest : public PointerReadoutTest,
                            public ::testing::WithParamInterface<PositionRow> {
};

TEST_P(ReadoutPositionTest, MapsPointerToLayerAndChunk) {
  const PositionRow& row = GetParam();
  Project& p = host().project();
  p.downsample_x = row.down_x;
  p.downsample_y = row.down_y;
  p.view = row.view;
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));

  click_window(row.click_x, row.click_y);

  EXPECT_EQ(panel().line1, row.line1);
  EXPECT_EQ(panel().line2, row.line2);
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
  add(channel(LR_CHANNEL_DEPTH_AA, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({2.5f}))));
  host().set_param(kParamAntiAlias, 1);
  for (std::int32_t popup : {kChannelDepth, 0, 9}) {
    SCOPED_TRACE(popup);
    choose(popup);
    click_over(kPixelX, kPixelY);
    EXPECT_EQ(panel().line2, "Depth 1.50");
    EXPECT_THAT(host().ledger().texts_of({"channel_find"}),
                ElementsAre("channel_find 0 DPTH"));
  }
}

// ------------------------------------------------------- other events

struct OtherEventRow {
  const char* name;
  std::int32_t event_type;
  std::uint32_t window_kind;
  int context;  // 0: a window, 1: null handle, 2: handle to a null record
};

void PrintTo(const OtherEventRow& row, std::ostream* os) {
  *os << row.name;
}

const OtherEventRow kOtherEvents[] = {
    {"ClickInOtherWindow", LR_EVENT_CLICK, 2, 0},
    {"ClickInWindowOfHighKind", LR_EVENT_CLICK, 0x80000000u, 0},
    {"OtherEventInLayerWindow", 1, LR_WINDOW_LAYER, 0},
    {"OtherEventInComposition", 3, LR_WINDOW_COMP, 0},
    {"ClickWithoutContext", LR_EVENT_CLICK, LR_WINDOW_LAYER, 1},
    {"ClickWithoutWindowRecord", LR_EVENT_CLICK, LR_WINDOW_LAYER, 2},
};

class ReadoutOtherEventTest
    : public PointerReadoutTest,
      public ::testing::WithParamInterface<OtherEventRow> {};

TEST_P(ReadoutOtherEventTest, DoesNothing) {
  const OtherEventRow& row = GetParam();
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1, depth_grid()));
  EventRecord event(row.event_type, row.window_kind, 6, 8);
  if (row.context == 1) event.set_null_context();
  if (row.context == 2) event.set_null_window();
  host().ledger().clear();

  EXPECT_EQ(send_event(host(), event), LR_ERR_NONE);

  EXPECT_TRUE(event.untouched());
  EXPECT_TRUE(panel().empty());
  EXPECT_TRUE(host().ledger().entries().empty());
  EXPECT_EQ(host().message(), "");
}

INSTANTIATE_TEST_SUITE_P(, ReadoutOtherEventTest,
                         ::testing::ValuesIn(kOtherEvents),
                         [](const auto& p) { return p.param.name; });

// ------------------------------------------------------ failure table

// Plays a host that takes its suite access table away during a command,
// right after one suite operation has run: the only way a reporting
// release can fail.
struct AccessWithdrawn {
  static inline const lr_channel_suite* channels = nullptr;
  static inline const lr_adv_app_suite* app = nullptr;

  static lr_err checkin(lr_effect_ref ref, const lr_channel_ref* channel,
                        lr_channel_chunk* chunk) {
    lr_err err = channels->checkin(ref, channel, chunk);
    Host::current()->in().suites = nullptr;
    return err;
  }
  static lr_err draw(const char* line1, const char* line2) {
    lr_err err = app->info_draw_text(line1, line2);
    Host::current()->in().suites = nullptr;
    return err;
  }
};

class ReadoutFailureTest;

struct FailureRow {
  const char* name;
  void (*arrange)(ReadoutFailureTest&);
  bool shown;
  const char* line2;    // when shown
  const char* message;  // in the output record; "" none
  std::vector<std::string> calls;
  const char* violation = nullptr;  // the suite the host sees still held
};

void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.name;
}

class ReadoutFailureTest : public PointerReadoutTest,
                           public ::testing::WithParamInterface<FailureRow> {
 public:
  FaultPlan& faults() { return host().faults(); }
  Project& project() { return host().project(); }
  AuxChannel& depth() { return project().channels.front(); }
  void select(std::int32_t popup) { choose(popup); }

  void withdraw_access_after_checkin() {
    AccessWithdrawn::channels = static_cast<const lr_channel_suite*>(
        host().suites().find(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION));
    channels_ = *AccessWithdrawn::channels;
    channels_.checkin = &AccessWithdrawn::checkin;
    host().suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &channels_);
  }
  void withdraw_access_after_draw() {
    AccessWithdrawn::app = static_cast<const lr_adv_app_suite*>(
        host().suites().find(LR_ADV_APP_SUITE, LR_ADV_APP_SUITE_VERSION));
    app_ = *AccessWithdrawn::app;
    app_.info_draw_text = &AccessWithdrawn::draw;
    host().suites().add(LR_ADV_APP_SUITE, LR_ADV_APP_SUITE_VERSION, &app_);
  }

 private:
  lr_channel_suite channels_{};
  lr_adv_app_suite app_{};
};

const std::vector<std::string> kUpToChannelRelease(kFullReadout.begin(),
                                                   kFullReadout.begin() + 6);
const std::vector<std::string> kWithoutChunk = {
    "window_to_source",       "acquire_suite channels", "channel_find",
    "release_suite channels", "acquire_suite app",      "info_draw_text",
    "release_suite app"};

const FailureRow kFailureRows[] = {
    {"ChannelSuiteNotAcquired",
     [](ReadoutFailureTest& t) {
       t.faults().fail("acquire_suite:" LR_CHANNEL_SUITE, 1, LR_ERR_NONE,
                       FaultMode::NullOut);
     },
     false,
     nullptr,
     kSuiteMessage,
     {"window_to_source", "acquire_suite channels"}},
    // A table in hand counts, whatever the code.
    {"ChannelSuiteGivenWithCode",
     [](ReadoutFailureTest& t) {
       t.faults().fail("acquire_suite:" LR_CHANNEL_SUITE, 1, 7,
                       FaultMode::CodeAndOut);
     },
     true, "Depth 12.35", "", kFullReadout},
    {"FindFails",
     [](ReadoutFailureTest& t) { t.faults().fail("channel_find", 1, 9); },
     false,
     nullptr,
     "",
     {"window_to_source", "acquire_suite channels", "channel_find",
      "release_suite channels"}},
    {"NoChannelOfChosenType",
     [](ReadoutFailureTest& t) { t.select(kChannelNormals); }, true,
     kNotAvailable, "", kWithoutChunk},
    {"NoChannelsAtAll",
     [](ReadoutFailureTest& t) { t.project().channels.clear(); }, true,
     kNotAvailable, "", kWithoutChunk},
    {"CheckoutFails",
     [](ReadoutFailureTest& t) { t.faults().fail("channel_checkout", 1, 9); },
     false,
     nullptr,
     "",
     {"window_to_source", "acquire_suite channels", "channel_find",
      "channel_checkout", "release_suite channels"}},
    {"DescribedDataTypeMismatch",
     [](ReadoutFailureTest& t) { t.depth().data_type = LR_DATA_UINT16; }, false,
     nullptr, "Datatype mismatch", kUpToChannelRelease},
    {"ChunkDataTypeMismatch",
     [](ReadoutFailureTest& t) {
       t.depth().default_chunk->data_type = LR_DATA_UINT16;
     },
     true, kNotAvailable, "", kFullReadout},
    {"PositionOutsideChunk",
     [](ReadoutFailureTest& t) { t.depth().default_chunk->width = kPixelX; },
     true, kNotAvailable, "", kFullReadout},
    {"ChunkWithoutData",
     [](ReadoutFailureTest& t) { t.depth().default_chunk->data_null = true; },
     true, kNotAvailable, "", kFullReadout},
    // Elements narrower than the components read would run into the next.
    {"ChunkElementsTooNarrow",
     [](ReadoutFailureTest& t) {
       t.select(kChannelNormals);
       t.project().channels.push_back(
           channel(LR_CHANNEL_NORMALS, LR_DATA_FLOAT32, 2,
                   chunk_with(LR_DATA_FLOAT32, 2, kPixelX, kPixelY,
                              bytes_of<float>({0.5f, 0.5f}))));
     },
     true, kNotAvailable, "", kFullReadout},
    {"CheckinFails",
     [](ReadoutFailureTest& t) { t.faults().fail("channel_checkin", 1, 9); },
     false, nullptr, "", kUpToChannelRelease},
    {"ChannelSuiteNotReleased",
     [](ReadoutFailureTest& t) { t.withdraw_access_after_checkin(); },
     false,
     nullptr,
     kSuiteMessage,
     {"window_to_source", "acquire_suite channels", "channel_find",
      "channel_checkout", "channel_checkin"},
     LR_CHANNEL_SUITE},
    {"AdvAppSuiteNotAcquired",
     [](ReadoutFailureTest& t) {
       t.faults().fail("acquire_suite:" LR_ADV_APP_SUITE, 1, LR_ERR_NONE,
                       FaultMode::NullOut);
     },
     false, nullptr, kSuiteMessage,
     std::vector<std::string>(kFullReadout.begin(), kFullReadout.begin() + 7)},
    {"InfoTextFails",
     [](ReadoutFailureTest& t) { t.faults().fail("info_draw_text", 1, 9); },
     false, nullptr, "", kFullReadout},
    {"AdvAppSuiteNotReleased",
     [](ReadoutFailureTest& t) { t.withdraw_access_after_draw(); }, true,
     "Depth 12.35", kSuiteMessage,
     std::vector<std::string>(kFullReadout.begin(), kFullReadout.begin() + 8),
     LR_ADV_APP_SUITE},
};

TEST_P(ReadoutFailureTest, EndsAsTheHostExpects) {
  const FailureRow& row = GetParam();
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({12.3456f}))));
  row.arrange(*this);

  click_over(kPixelX, kPixelY);

  if (row.shown) {
    EXPECT_THAT(panel().shown, ElementsAre(std::pair<std::string, std::string>(
                                   coordinates(kPixelX, kPixelY), row.line2)));
  } else {
    EXPECT_TRUE(panel().empty());
  }
  EXPECT_EQ(host().message(), row.message);
  EXPECT_EQ(display_error(), *row.message != '\0');
  EXPECT_THAT(readout_calls(host().ledger()), ElementsAreArray(row.calls));
  if (row.violation != nullptr) {
    // The effect could not give the suite back: the host still lends it.
    EXPECT_THAT(host().take_violations(),
                ElementsAre(HasSubstr(std::string(row.violation) + "\"")));
  }
}

INSTANTIATE_TEST_SUITE_P(, ReadoutFailureTest,
                         ::testing::ValuesIn(kFailureRows),
                         [](const auto& p) { return p.param.name; });

// --------------------------------------------------------- translations

struct TranslationRow {
  const char* name;
  int index;
  std::string text;
  float depth;
  std::string line1;
  std::string line2;
};

void PrintTo(const TranslationRow& row, std::ostream* os) {
  *os << row.name;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const TranslationRow kTranslationRows[] = {
    {"MatchingFormat", 11, "Tiefe %.3f m", 12.3456f,
     "Layer Coordinates: 10, 20", "Tiefe 12.346 m"},
    {"CoordinatesTranslated", 10, "Ebene %d / %d", 1.0f, "Ebene 10 / 20",
     "Depth 1.00"},
    // Conversions that do not match their index fall back to the default.
    {"StringConversion", 10, "Ebene %s %d", 1.0f, "Layer Coordinates: 10, 20",
     "Depth 1.00"},
    {"MissingConversion", 11, "Tiefe", 1.0f, "Layer Coordinates: 10, 20",
     "Depth 1.00"},
    {"ExtraConversion", 11, "Tiefe %.2f %.2f", 1.0f,
     "Layer Coordinates: 10, 20", "Depth 1.00"},
    {"WrittenCount", 11, "Tiefe %.2f%n", 1.0f, "Layer Coordinates: 10, 20",
     "Depth 1.00"},
    // A line longer than 127 bytes is cut at a character boundary: the
    // 128th byte would split an "é".
    {"LongFormatCutAtCharacter", 11, "xx" + repeat("\xC3\xA9", 63) + "%.2f",
     1.0f, "Layer Coordinates: 10, 20", "xx" + repeat("\xC3\xA9", 62)},
    {"LongPlainTextCut", 5, repeat("P", 200), 2e7f, "Layer Coordinates: 10, 20",
     repeat("P", 127)},
    // Plain texts are copied, not used as formats.
    {"PlainTextWithPercent", 6, "Minus %s 100%", -2e7f,
     "Layer Coordinates: 10, 20", "Minus %s 100%"},
};

class ReadoutTranslationTest
    : public PointerReadoutTest,
      public ::testing::WithParamInterface<TranslationRow> {};

TEST_P(ReadoutTranslationTest, FormatsWithinTheLine) {
  const TranslationRow& row = GetParam();
  host().translate(row.index, row.text);
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({row.depth}))));
  click_over(kPixelX, kPixelY);
  EXPECT_EQ(panel().line1, row.line1);
  EXPECT_EQ(panel().line2, row.line2);
}

INSTANTIATE_TEST_SUITE_P(, ReadoutTranslationTest,
                         ::testing::ValuesIn(kTranslationRows),
                         [](const auto& p) { return p.param.name; });

TEST_F(PointerReadoutTest, TranslatedSuiteMessageIsShown) {
  host().translate(3, "Keine Kanal-Suite.");
  host().faults().fail("acquire_suite:" LR_CHANNEL_SUITE, 1, LR_ERR_NONE,
                       FaultMode::NullOut);
  click_over(kPixelX, kPixelY);
  EXPECT_EQ(host().message(), "Keine Kanal-Suite.");
  EXPECT_TRUE(panel().empty());
}

}  // namespace
}  // namespace lumenrake::sim

// Every way the pointer readout can end, as the host sees it: what the info
// panel shows, the message in the output record, the host calls made; and
// translated dictionary texts in the two lines.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/call_names.h"
#include "support/readout_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ------------------------------------------------------ failure table

// Plays a host that takes its suite access table away during a command,
// right after one suite operation has run: the only way a reporting
// release can fail.
struct AccessWithdrawn {
  // The suite entries are plain function pointers with no place for an object, so the real tables
  // are kept in statics for the replacements to forward to. Each is set before its replacement is
  // installed.
  static inline const lr_channel_suite* channels = nullptr;
  static inline const lr_adv_app_suite* app = nullptr;

  // The real checkin runs first, so the chunk does go back and the call is recorded. Just the
  // release that follows finds no access table. The code of the real call is passed on, so the
  // effect sees the checkin succeed.
  static lr_err checkin(lr_effect_ref ref, const lr_channel_ref* channel,
                        lr_channel_chunk* chunk) {
    lr_err err = channels->checkin(ref, channel, chunk);
    Host::current()->in().suites = nullptr;
    return err;
  }
  // Works as checkin does, but after the text is drawn. The panel therefore already shows both
  // lines when the release of the app suite fails.
  static lr_err draw(const char* line1, const char* line2) {
    lr_err err = app->info_draw_text(line1, line2);
    Host::current()->in().suites = nullptr;
    return err;
  }
};

// Declared ahead because the two types need each other: a row points to a function that takes the
// fixture, and the fixture is parameterized by the row.
class ReadoutFailureTest;

struct FailureRow {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to. It runs after the depth
  // channel is added and before the click.
  void (*arrange)(ReadoutFailureTest&);
  // False means that the panel stays empty, not that it shows an error text: errors go to the
  // output record. True with kNotAvailable is a readout that ended well but found no value.
  bool shown;
  const char* line2;    // when shown
  const char* message;  // in the output record; "" none
  // The calls in order up to the point where the readout ends. They show that a suite or chunk
  // that was taken is also given back on the way out.
  std::vector<std::string> calls;
  // Null unless a row sets it, which just the two rows with a failing release do.
  const char* violation = nullptr;  // the suite the host sees still held
};

void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.name;
}

// The helpers are public because the lambdas in the table are not members and can reach the
// fixture only through them.
class ReadoutFailureTest : public PointerReadoutTest,
                           public ::testing::WithParamInterface<FailureRow> {
 public:
  FaultPlan& faults() { return host().faults(); }
  Project& project() { return host().project(); }
  // Needs a channel in the project, since front() of an empty vector is undefined. The test adds
  // the depth channel before a row's function runs, so depth() is that channel there.
  AuxChannel& depth() { return project().channels.front(); }
  void select(std::int32_t popup) { choose(popup); }

  // Copies the whole table, replaces one entry and registers the copy under the same name and
  // version, so the effect gets it on its next acquire and the other entries work as before. The
  // copy is a member because the host keeps using its address during the click.
  void withdraw_access_after_checkin() {
    AccessWithdrawn::channels = static_cast<const lr_channel_suite*>(
        host().suites().find(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION));
    channels_ = *AccessWithdrawn::channels;
    channels_.checkin = &AccessWithdrawn::checkin;
    host().suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &channels_);
  }
  // The same exchange for the app suite, with the drawing call as the entry replaced.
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

// The first six calls of a full readout, ending with the release of the channel suite. Rows that
// use it stop before the app suite is asked for.
const std::vector<std::string> kUpToChannelRelease(kFullReadout.begin(),
                                                   kFullReadout.begin() + 6);
// Finding no channel is not an error: checkout and checkin drop out, and the rest of the readout
// goes on to draw the text.
const std::vector<std::string> kWithoutChunk = {
    "window_to_source",       "acquire_suite channels", "channel_find",
    "release_suite channels", "acquire_suite app",      "info_draw_text",
    "release_suite app"};

const FailureRow kFailureRows[] = {
    {.name = "ChannelSuiteNotAcquired",
     .arrange =
         [](ReadoutFailureTest& t) {
           // Limits the fault to the first acquire of this one suite. The code says success but
           // the table is null, so the effect must test the pointer and not rely on the code.
           t.faults().fail(call::with(call::kAcquireSuite, LR_CHANNEL_SUITE), 1,
                           LR_ERR_NONE, FaultMode::NullOut);
         },
     .shown = false,
     .line2 = nullptr,
     .message = kSuiteMessage,
     .calls = {"window_to_source", "acquire_suite channels"}},
    // A table in hand counts, whatever the code.
    {.name = "ChannelSuiteGivenWithCode",
     .arrange =
         [](ReadoutFailureTest& t) {
           // The reverse case: code 7 comes back together with a usable table. The readout goes on
           // and also releases the suite, which would stay held if the code alone decided.
           t.faults().fail(call::with(call::kAcquireSuite, LR_CHANNEL_SUITE), 1,
                           7, FaultMode::CodeAndOut);
         },
     .shown = true,
     .line2 = "Depth 12.35",
     .message = "",
     .calls = kFullReadout},
    {.name = "FindFails",
     .arrange =
         [](ReadoutFailureTest& t) {
           // A failing search differs from one that finds nothing. The error ends the readout with
           // an empty panel and no message, but the suite is still released.
           t.faults().fail(call::kChannelFind, 1, 9);
         },
     .shown = false,
     .line2 = nullptr,
     .message = "",
     .calls = {"window_to_source", "acquire_suite channels", "channel_find",
               "release_suite channels"}},
    {.name = "NoChannelOfChosenType",
     .arrange = [](ReadoutFailureTest& t) { t.select(LR_POPUP_NORMALS); },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kWithoutChunk},
    {.name = "NoChannelsAtAll",
     .arrange = [](ReadoutFailureTest& t) { t.project().channels.clear(); },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kWithoutChunk},
    {.name = "CheckoutFails",
     .arrange =
         [](ReadoutFailureTest& t) {
           // With no chunk checked out there is nothing to check in, so the calls go straight from
           // the failed checkout to the release.
           t.faults().fail(call::kChannelCheckout, 1, 9);
         },
     .shown = false,
     .line2 = nullptr,
     .message = "",
     .calls = {"window_to_source", "acquire_suite channels", "channel_find",
               "channel_checkout", "release_suite channels"}},
    {.name = "DescribedDataTypeMismatch",
     .arrange =
         [](ReadoutFailureTest& t) { t.depth().data_type = LR_DATA_UINT16; },
     .shown = false,
     .line2 = nullptr,
     .message = "Datatype mismatch",
     .calls = kUpToChannelRelease},
    {.name = "ChunkDataTypeMismatch",
     .arrange =
         [](ReadoutFailureTest& t) {
           // Changes the chunk alone and leaves the channel's description correct. The description
           // in the row above ends the readout with a message; here the sample is just not
           // available and the text is still drawn.
           t.depth().default_chunk->data_type = LR_DATA_UINT16;
         },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kFullReadout},
    {.name = "PositionOutsideChunk",
     .arrange =
         [](ReadoutFailureTest& t) {
           // Columns run from 0 to width − 1, so with width 10 the click at column 10 is the first
           // one outside.
           t.depth().default_chunk->width = kPixelX;
         },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kFullReadout},
    {.name = "ChunkWithoutData",
     .arrange =
         [](ReadoutFailureTest& t) {
           t.depth().default_chunk->data_null = true;
         },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kFullReadout},
    // Elements narrower than the components read would run into the next.
    {.name = "ChunkElementsTooNarrow",
     .arrange =
         [](ReadoutFailureTest& t) {
           // Both steps are needed: the popup must ask for normals, and the channel must exist
           // with too few components. A normal is three floats, 12 bytes, while these elements are
           // 8 bytes wide.
           t.select(LR_POPUP_NORMALS);
           t.project().channels.push_back(
               channel(LR_CHANNEL_NORMALS, LR_DATA_FLOAT32, 2,
                       chunk_with(LR_DATA_FLOAT32, 2, kPixelX, kPixelY,
                                  bytes_of<float>({0.5f, 0.5f}))));
         },
     .shown = true,
     .line2 = kNotAvailable,
     .message = "",
     .calls = kFullReadout},
    {.name = "CheckinFails",
     .arrange =
         [](ReadoutFailureTest& t) {
           // The value has already been sampled when checkin fails, yet it is not shown. The
           // release of the suite still follows.
           t.faults().fail(call::kChannelCheckin, 1, 9);
         },
     .shown = false,
     .line2 = nullptr,
     .message = "",
     .calls = kUpToChannelRelease},
    {.name = "ChannelSuiteNotReleased",
     .arrange =
         [](ReadoutFailureTest& t) { t.withdraw_access_after_checkin(); },
     .shown = false,
     .line2 = nullptr,
     .message = kSuiteMessage,
     .calls = {"window_to_source", "acquire_suite channels", "channel_find",
               "channel_checkout", "channel_checkin"},
     .violation = LR_CHANNEL_SUITE},
    {.name = "AdvAppSuiteNotAcquired",
     .arrange =
         [](ReadoutFailureTest& t) {
           // The channel suite is acquired and released as usual before this point, so the calls
           // stop at the seventh, the failed acquire of the app suite, with nothing left to give
           // back.
           t.faults().fail(call::with(call::kAcquireSuite, LR_ADV_APP_SUITE), 1,
                           LR_ERR_NONE, FaultMode::NullOut);
         },
     .shown = false,
     .line2 = nullptr,
     .message = kSuiteMessage,
     .calls = std::vector<std::string>(kFullReadout.begin(),
                                       kFullReadout.begin() + 7)},
    {.name = "InfoTextFails",
     .arrange =
         [](ReadoutFailureTest& t) {
           // A failing draw does not skip the release: the call list is the full one although the
           // panel stays empty.
           t.faults().fail(call::kInfoDrawText, 1, 9);
         },
     .shown = false,
     .line2 = nullptr,
     .message = "",
     .calls = kFullReadout},
    {.name = "AdvAppSuiteNotReleased",
     .arrange = [](ReadoutFailureTest& t) { t.withdraw_access_after_draw(); },
     .shown = true,
     .line2 = "Depth 12.35",
     .message = kSuiteMessage,
     .calls = std::vector<std::string>(kFullReadout.begin(),
                                       kFullReadout.begin() + 8),
     .violation = LR_ADV_APP_SUITE},
};

TEST_P(ReadoutFailureTest, EndsAsTheHostExpects) {
  const FailureRow& row = GetParam();
  add(channel(LR_CHANNEL_DEPTH, LR_DATA_FLOAT32, 1,
              chunk_with(LR_DATA_FLOAT32, 1, kPixelX, kPixelY,
                         bytes_of<float>({12.3456f}))));
  // The order matters: rows change or clear the channel added above, and suites have to be
  // exchanged before the click makes the effect acquire them.
  row.arrange(*this);

  click_over(kPixelX, kPixelY);

  if (row.shown) {
    // Matches the whole history of the panel, so a readout that drew twice would fail even if its
    // last text were right.
    EXPECT_THAT(panel().shown, ElementsAre(std::pair<std::string, std::string>(
                                   coordinates(kPixelX, kPixelY), row.line2)));
  } else {
    EXPECT_TRUE(panel().empty());
  }
  EXPECT_EQ(host().message(), row.message);
  // The display flag and the message go together: a message without the flag would not be shown,
  // and the flag without a message would open an empty alert.
  EXPECT_EQ(display_error(), *row.message != '\0');
  EXPECT_THAT(readout_calls(host().ledger()), ElementsAreArray(row.calls));
  // The violation is expected here, since the release could not reach the host. The closing quote
  // in the match makes the suite's name end there, so a longer name that starts alike does not
  // pass.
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
  // The index of the dictionary text replaced: 10 is the coordinates line, 11 the depth format, 5
  // and 6 the texts for plus and minus infinity.
  int index;
  std::string text;
  // Chosen so that the replaced text is used: 2e7 leads to text 5, -2e7 to text 6, and a value
  // within the limits to the format at 11.
  float depth;
  std::string line1;
  std::string line2;
};

void PrintTo(const TranslationRow& row, std::ostream* os) {
  *os << row.name;
}

// Repeats whole strings, so a multi-byte character stays intact. A count of zero or less gives an
// empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A format is used only if its conversions match the arguments in number and kind; "%n" is turned
// down because it would write to memory. In the long format, 2 + 63 × 2 = 128 bytes, one more than
// fits, so the last "é" goes and 126 bytes remain. Two hundred single-byte letters are cut at
// exactly 127.
const TranslationRow kTranslationRows[] = {
    {.name = "MatchingFormat",
     .index = 11,
     .text = "Tiefe %.3f m",
     .depth = 12.3456f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Tiefe 12.346 m"},
    {.name = "CoordinatesTranslated",
     .index = 10,
     .text = "Ebene %d / %d",
     .depth = 1.0f,
     .line1 = "Ebene 10 / 20",
     .line2 = "Depth 1.00"},
    // Conversions that do not match their index fall back to the default.
    {.name = "StringConversion",
     .index = 10,
     .text = "Ebene %s %d",
     .depth = 1.0f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Depth 1.00"},
    {.name = "MissingConversion",
     .index = 11,
     .text = "Tiefe",
     .depth = 1.0f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Depth 1.00"},
    {.name = "ExtraConversion",
     .index = 11,
     .text = "Tiefe %.2f %.2f",
     .depth = 1.0f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Depth 1.00"},
    {.name = "WrittenCount",
     .index = 11,
     .text = "Tiefe %.2f%n",
     .depth = 1.0f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Depth 1.00"},
    // A line longer than 127 bytes is cut at a character boundary: the
    // 128th byte would split an "é".
    {.name = "LongFormatCutAtCharacter",
     .index = 11,
     .text = "xx" + repeat("\xC3\xA9", 63) + "%.2f",
     .depth = 1.0f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "xx" + repeat("\xC3\xA9", 62)},
    {.name = "LongPlainTextCut",
     .index = 5,
     .text = repeat("P", 200),
     .depth = 2e7f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = repeat("P", 127)},
    // Plain texts are copied, not used as formats.
    {.name = "PlainTextWithPercent",
     .index = 6,
     .text = "Minus %s 100%",
     .depth = -2e7f,
     .line1 = "Layer Coordinates: 10, 20",
     .line2 = "Minus %s 100%"},
};

class ReadoutTranslationTest
    : public PointerReadoutTest,
      public ::testing::WithParamInterface<TranslationRow> {};

TEST_P(ReadoutTranslationTest, FormatsWithinTheLine) {
  const TranslationRow& row = GetParam();
  // Set before the click because the readout looks its texts up while it runs.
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
  // Text 3 is the message for a missing suite. It is looked up like the others, so the error path
  // must also go through the dictionary.
  host().translate(3, "Keine Kanal-Suite.");
  host().faults().fail(call::with(call::kAcquireSuite, LR_CHANNEL_SUITE), 1,
                       LR_ERR_NONE, FaultMode::NullOut);
  click_over(kPixelX, kPixelY);
  EXPECT_EQ(host().message(), "Keine Kanal-Suite.");
  EXPECT_TRUE(panel().empty());
}

// A fresh session at the identity view: window pixels are layer pixels.
class TranslatedFormatTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    // The click reads the chosen channel from the parameters, so they must exist before a test
    // sends one.
    ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
  }
};

// A translated format may ask for any field width; one of a billion
// characters made the effect build a gigabyte of text. A width beyond the
// widest buffer makes the format unusable, like a wrong conversion: the
// default text stands in.
struct WideField {
  const char* format;  // the translation of the coordinates line
  const char* line;    // the first line shown
};

// A precision counts like a width, as 2147483648 shows, which is also one more than a 32-bit int
// can hold. 257 is already too wide. Small fields are honoured: "%4d" pads 3 to "   3" and "%-3d"
// pads 2 to "2  ", with the bar marking where the padding ends.
const WideField kWideFields[] = {
    {"Layer %999999999d, %d", "Layer Coordinates: 3, 2"},
    {"Layer %d, %.2147483648d", "Layer Coordinates: 3, 2"},
    {"Layer %257d, %d", "Layer Coordinates: 3, 2"},
    {"Layer %4d,%-3d|", "Layer    3,2  |"},
};

TEST_F(TranslatedFormatTest, FieldWidthsAreBounded) {
  for (const WideField& row : kWideFields) {
    SCOPED_TRACE(row.format);
    host().translate(10, row.format);
    EXPECT_EQ(click(host(), 3, 2, LR_WINDOW_LAYER), LR_ERR_NONE);
    // Checked in each round, so a complaint by the host is traced to the format that caused it.
    expect_clean();
    EXPECT_EQ(info_panel(host()).line1, row.line);
  }
  // The about text takes two long values and goes through the same width check, which this covers
  // with a second command and buffer.
  host().translate(0, "Lumenrake %999999999ld.%ld");
  EXPECT_EQ(host().about(), LR_ERR_NONE);
  // Compares the first 16 characters, which are the default text up to and including "#". What
  // follows is left open.
  EXPECT_EQ(host().message().substr(0, 16), "Lumenrake, v1.6#");
}

}  // namespace
}  // namespace lumenrake::sim

// Channel access as the host sees it: the parameter snapshot, the choice of
// channel type, every way the fetch can end, and which output pixels find a
// chunk element.
#include <gmock/gmock.h>

#include <functional>

#include "sim/call_names.h"
#include "support/render_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The key joins the call with the suite's name, so a fault staged under it is tied to the channel
// suite and not to acquiring suites in general. kReleaseKey does the same for the release.
const std::string kSuiteKey = call::with(call::kAcquireSuite, LR_CHANNEL_SUITE);
const std::string kReleaseKey =
    call::with(call::kReleaseSuite, LR_CHANNEL_SUITE);

// What the output holds on a way out.
enum class Output { Untouched, OpaqueBlack, Converted };

// The sequence of a fetch that got hold of a chunk. Once the checkout has succeeded, the checkin
// and the release are expected too, even if the data type turns out wrong or the checkin reports
// an error.
const std::vector<std::string> kAll = {"acquire_suite",   "channel_count",
                                       "channel_find",    "channel_checkout",
                                       "channel_checkin", "release_suite"};

std::vector<std::string> calls(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

// A 4 x 3 depth layer at 25; black 0, white 100: 8-bit 63.
class ChannelAccess : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    set_layer(4, 3);
    apply({});
  }

 public:
  // Adds a channel whose description and chunk can disagree about the data type: `described` goes
  // into the description, `chunk_type` into the chunk. The stored data is twelve floats either
  // way, so a mismatch case changes a label and not the bytes. It is public because the stage
  // lambdas in kFailures call it from outside the class.
  void add_depth(std::uint32_t described = LR_DATA_FLOAT32,
                 std::uint32_t chunk_type = LR_DATA_FLOAT32) {
    ChannelChunk chunk = ChannelChunk::floats(4, 3, 1, std::vector(12, 25.0f));
    chunk.data_type = chunk_type;
    add_channel(LR_CHANNEL_DEPTH, chunk, described);
  }
  // Checks each pixel of the output, with alpha as the first component. An ASSERT in a helper
  // leaves the helper alone, so the first wrong pixel is reported and the calling test carries on
  // with its other checks.
  void expect_output(const PixelWorld& w, Output kind) {
    for (std::int32_t y = 0; y < w.height(); ++y) {
      for (std::int32_t x = 0; x < w.width(); ++x) {
        const Components p = w.at(x, y);
        switch (kind) {
          case Output::Untouched:
            // 77 in all four components is what a pixel holds when the render has not written to
            // it, alpha included; a cleared or filled output would differ.
            ASSERT_EQ(p, (Components{77, 77, 77, 77})) << x << "," << y;
            break;
          case Output::OpaqueBlack:
            ASSERT_EQ(p, (Components{255, 0, 0, 0})) << x << "," << y;
            break;
          case Output::Converted:
            // Depth 25 between black 0 and white 100 is 0.25, and 0.25 x 255 = 63.75 is truncated
            // to 63.
            ASSERT_EQ(p, (Components{255, 63, 63, 63})) << x << "," << y;
            break;
        }
      }
    }
  }
};

struct FailureCase {
  const char* name;
  // Runs before the render is sent, on a fresh 4 x 3 layer without channels; a case that needs a
  // channel has to add it here.
  std::function<void(ChannelAccess&, Host&)> stage;
  // The staged failures carry different codes (33 for count, 34 for find, 35 for checkout, 36 for
  // checkin, 37 for release), so the result tells which one came through. The 37 must not: a
  // failing release still ends in LR_ERR_NONE.
  lr_err code;
  // Names in call order, limited to what channel_calls() picks from the ledger. An empty list
  // means the render ended before it asked for the suite.
  std::vector<std::string> calls;  // acquire, count, find, ... release
  const char* message;             // null: none
  // Tells how far the render came: a failing snapshot leaves the pixels untouched, a failure
  // between acquiring the suite and converting leaves opaque black, and a failing checkin comes
  // after the conversion and leaves the converted picture.
  Output output;
  const char* still_lent = nullptr;  // a suite the effect cannot give back
};

// Plays a host that takes its suite access table away while the chunk is
// checked in: the only way the channel suite's reporting release can fail.
struct AccessWithdrawnAtCheckin {
  // Static because the suite holds plain function pointers, which leave the replacement checkin no
  // object to keep state in. `table` must also outlive install(), since the host is given its
  // address.
  static inline const lr_channel_suite* real = nullptr;
  static inline lr_channel_suite table{};

  static lr_err checkin(lr_effect_ref ref, const lr_channel_ref* channel,
                        lr_channel_chunk* chunk) {
    // The chunk goes back through the real checkin first, so it is not left checked out. After
    // that the access table is gone, and the render has no way to reach the release, which is why
    // that case expects no release_suite call.
    lr_err err = real->checkin(ref, channel, chunk);
    Host::current()->in().suites = nullptr;
    return err;
  }
  static void install(Host& h) {
    // Looked up before `table` is registered under the same name and version: checkin forwards
    // through `real`, and would call itself if `real` pointed at the replacement.
    real = static_cast<const lr_channel_suite*>(
        h.suites().find(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION));
    table = *real;
    table.checkin = &checkin;
    h.suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &table);
  }
};

class ChannelFailures : public ChannelAccess,
                        public ::testing::WithParamInterface<FailureCase> {};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it a struct like this is shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const FailureCase kFailures[] = {
    {"SnapshotCheckoutFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kCheckoutParam, 3, 7); },
     7, {}, nullptr, Output::Untouched},
    {"SnapshotCheckinFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kCheckinParam, 6, 8); },
     8, {}, nullptr, Output::Untouched},
    {"SuiteNotAcquired",
     [](ChannelAccess& f, Host& h) {
       f.add_depth();
       // The acquire reports success but hands over a null suite, so checking the code alone would
       // not be enough. With nothing acquired, no release may follow.
       h.faults().fail(kSuiteKey, 1, LR_ERR_NONE, FaultMode::NullOut);
     },
     LR_ERR_BAD_CALLBACK_PARAM, calls({"acquire_suite"}), "Channel not available.",
     Output::OpaqueBlack},
    {"SuiteNotOffered",
     [](ChannelAccess& f, Host& h) {
       f.add_depth();
       h.suites().remove(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION);
     },
     LR_ERR_BAD_CALLBACK_PARAM, calls({"acquire_suite"}), "Channel not available.",
     Output::OpaqueBlack},
    {"SuiteWithoutOperations",
     [](ChannelAccess& f, Host& h) {
       // A suite whose function pointers are all null. It was acquired, so it has to be released
       // even though nothing in it can be called. Static, as the host is given its address and
       // uses it after this lambda has returned.
       static const lr_channel_suite kEmpty{};
       f.add_depth();
       h.suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &kEmpty);
     },
     LR_ERR_BAD_CALLBACK_PARAM, calls({"acquire_suite", "release_suite"}),
     "Channel not available.", Output::OpaqueBlack},
    {"ChannelCountFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kChannelCount, 1, 33); },
     33, calls({"acquire_suite", "channel_count", "release_suite"}), nullptr,
     Output::OpaqueBlack},
    {"NoChannels", [](ChannelAccess&, Host&) {},
     LR_ERR_NONE, calls({"acquire_suite", "channel_count", "release_suite"}), nullptr,
     Output::OpaqueBlack},
    {"FindFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kChannelFind, 1, 34); },
     34, calls({"acquire_suite", "channel_count", "channel_find", "release_suite"}),
     nullptr, Output::OpaqueBlack},
    {"NoChannelOfTheType",
     [](ChannelAccess& f, Host&) {
       // One channel of another type: the count is no longer zero, so the search runs and finds
       // nothing. Unlike NoChannels, channel_find is expected here; both end without an error.
       f.add_channel(LR_CHANNEL_OBJECT_ID, ChannelChunk::u16(4, 3, 1, std::vector<std::uint16_t>(12, 5)));
     },
     LR_ERR_NONE, calls({"acquire_suite", "channel_count", "channel_find", "release_suite"}),
     nullptr, Output::OpaqueBlack},
    {"CheckoutFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kChannelCheckout, 1, 35); },
     35, calls({"acquire_suite", "channel_count", "channel_find", "channel_checkout",
                "release_suite"}),
     nullptr, Output::OpaqueBlack},
    {"NoChunkForTheTime",
     [](ChannelAccess& f, Host&) {
       f.add_depth();
       // The channel can still be found by its description, but has no chunk to give. The checkout
       // fails, so there is nothing to check in, while the suite is still released.
       f.host().project().channels.back().default_chunk.reset();
     },
     kErrNoChunk, calls({"acquire_suite", "channel_count", "channel_find", "channel_checkout",
                         "release_suite"}),
     nullptr, Output::OpaqueBlack},
    {"DescriptionDataTypeDiffers",
     [](ChannelAccess& f, Host&) { f.add_depth(LR_DATA_UINT16); },
     LR_ERR_DATATYPE_MISMATCH, kAll, "Datatype mismatch", Output::OpaqueBlack},
    {"DescriptionDiffersAndCheckinFails",
     [](ChannelAccess& f, Host& h) {
       // Two failures at once: the mismatch is found first and its code wins over the 36 from the
       // checkin, which is still attempted.
       f.add_depth(LR_DATA_UINT8);
       h.faults().fail(call::kChannelCheckin, 1, 36);
     },
     LR_ERR_DATATYPE_MISMATCH, kAll, "Datatype mismatch", Output::OpaqueBlack},
    {"ChunkDataTypeDiffers",
     [](ChannelAccess& f, Host&) { f.add_depth(LR_DATA_FLOAT32, LR_DATA_UINT16); },
     LR_ERR_NONE, kAll, nullptr, Output::OpaqueBlack},
    {"CheckinFails",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(call::kChannelCheckin, 1, 36); },
     36, kAll, nullptr, Output::Converted},
    // The acquire's message is the render's own; the release has none, so
    // the default release text is shown.
    {"AccessWithdrawnDuringCheckin",
     [](ChannelAccess& f, Host& h) { f.add_depth(); AccessWithdrawnAtCheckin::install(h); },
     LR_ERR_BAD_CALLBACK_PARAM, calls({"acquire_suite", "channel_count", "channel_find",
                                       "channel_checkout", "channel_checkin"}),
     "Not able to release Tandry Suite.", Output::Converted, LR_CHANNEL_SUITE},
    {"ReleaseReportsFailure",
     [](ChannelAccess& f, Host& h) { f.add_depth(); h.faults().fail(kReleaseKey, 1, 37); },
     LR_ERR_NONE, kAll, nullptr, Output::Converted},
    {"Converted", [](ChannelAccess& f, Host&) { f.add_depth(); },
     LR_ERR_NONE, kAll, nullptr, Output::Converted},
};
// clang-format on

TEST_P(ChannelFailures, EndsWithItsCodeMessageAndOutput) {
  const FailureCase& c = GetParam();
  // Staging has to come before send_render: faults count calls from here, and suites and channels
  // are looked up during the render.
  c.stage(*this, host());
  const RenderResult r = send_render(host(), 8);
  EXPECT_EQ(r.code, c.code);
  EXPECT_THAT(channel_calls(), ElementsAreArray(c.calls));
  if (c.message != nullptr) {
    // A message and the display flag go together: with no text expected, the flag must be clear as
    // well.
    EXPECT_EQ(host().message(), c.message);
    EXPECT_NE(host().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  } else {
    EXPECT_EQ(host().message(), "");
    EXPECT_EQ(host().out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR, 0u);
  }
  expect_output(*r.output, c.output);
  // Holds for every case: whatever the outcome, no chunk may stay checked out.
  EXPECT_EQ(chunks_checked_out(host()), 0);
  if (c.still_lent != nullptr) {
    // ElementsAre with a single matcher demands exactly one violation, and the closing quote pins
    // the end of the suite's name. It is taken here, ahead of the general expect_clean below.
    EXPECT_THAT(host().take_violations(),
                ElementsAre(HasSubstr(std::string(c.still_lent) + "\"")));
  }
  expect_clean();
}

// GoogleTest allows only letters, digits and underscores in generated names and wants them unique,
// so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(EveryWayOut, ChannelFailures,
                         ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return p.param.name; });

// A checkin that fails ends the snapshot there: no later parameter is
// checked out, and nothing of the channel is touched.
TEST_F(ChannelAccess, SnapshotEndsAtTheFirstFailingCheckin) {
  add_depth();
  // Stops at 5 because the sixth checkin is covered by SnapshotCheckinFails. With failing = 3 the
  // render makes three checkouts and three checkins, and parameter 4 is never asked for.
  for (int failing = 1; failing <= 5; ++failing) {
    // The ledger is emptied on each pass so that the counts below belong to one render.
    host().ledger().clear();
    host().faults().fail(call::kCheckinParam, failing, 8);
    const RenderResult r = send_render(host(), 8);
    host().faults().clear();
    EXPECT_EQ(r.code, 8) << "checkin " << failing;
    EXPECT_EQ(host().ledger().count(call::kCheckoutParam), std::size_t(failing))
        << "checkin " << failing;
    EXPECT_EQ(host().ledger().count(call::kCheckinParam), std::size_t(failing))
        << "checkin " << failing;
    EXPECT_THAT(channel_calls(), ElementsAre()) << "checkin " << failing;
    expect_output(*r.output, Output::Untouched);
    expect_clean();
  }
}

TEST_F(ChannelAccess, ChecksOutAtTheCurrentTimeWithTheDescribedType) {
  add_depth();
  AuxChannel& ch = host().project().channels.back();
  // The default chunk holds 25 and this one 75, so the pixel shows which was used: 0.75 x 255 =
  // 191.25 gives 191, where the default would give 63.
  ch.chunks_at[48] = ChannelChunk::floats(4, 3, 1, std::vector(12, 75.0f));
  host().project().current_time = 48;
  const RenderResult r = send_render(host(), 8);
  ASSERT_EQ(r.code, LR_ERR_NONE);
  EXPECT_THAT(
      host().ledger().texts_of({"channel_find", "channel_checkout"}),
      ElementsAre("channel_find 0 DPTH", "channel_checkout DPTH FLT4 t=48"));
  EXPECT_EQ(r.output->at(3, 2), (Components{255, 191, 191, 191}));
  // Parameters are read at the same time.
  EXPECT_THAT(host().ledger().texts_of({"checkout_param"}),
              ElementsAre("checkout_param 1 t=48", "checkout_param 2 t=48",
                          "checkout_param 3 t=48", "checkout_param 4 t=48",
                          "checkout_param 5 t=48", "checkout_param 6 t=48"));
}

// The channel popup and the anti-alias checkbox choose the channel type.
struct Selection {
  std::int32_t popup;
  bool anti_alias;
  bool anti_alias_disabled;
  // The type text expected in the ledger's find entry.
  const char* found;
};

TEST_F(ChannelAccess, PopupChoosesTheChannelType) {
  // Popups 0 and 9 lie outside 1 to 8 and ask for plain depth; for 9 the ticked box changes
  // nothing, as select_channel_type returns before it looks at it. Popup 2 stays OBID with the box
  // ticked, because the box counts just for a channel that has an anti-aliased type.
  const Selection kSelections[] = {
      {0, false, false, "DPTH"}, {1, false, false, "DPTH"},
      {1, true, false, "DPAA"},  {1, true, true, "DPTH"},
      {2, true, false, "OBID"},  {3, false, false, "TEXR"},
      {4, false, false, "NRML"}, {5, false, false, "COVR"},
      {6, false, false, "BKCR"}, {7, false, false, "UNCP"},
      {8, false, false, "MATR"}, {9, true, false, "DPTH"},
  };
  add_depth();  // find channel by type runs when there is any channel
  for (const Selection& s : kSelections) {
    host().ledger().clear();
    host().set_param(LR_PARAM_CHANNEL, s.popup);
    host().set_param(LR_PARAM_ANTI_ALIAS, s.anti_alias ? 1 : 0);
    lr_param_def& box = host().param_record(LR_PARAM_ANTI_ALIAS);
    // Set on every pass, also to 0, so that a row does not inherit the disabled flag from the row
    // before it.
    box.ui_flags =
        s.anti_alias_disabled ? std::uint32_t(LR_UI_FLAG_DISABLED) : 0u;
    // Most rows ask for a channel the project does not have. That is no error, and the search
    // itself is what gets compared, not the pixels.
    ASSERT_EQ(send_render(host(), 8).code, LR_ERR_NONE);
    EXPECT_THAT(host().ledger().texts_of({"channel_find"}),
                ElementsAre(std::string("channel_find 0 ") + s.found))
        << "popup " << s.popup << (s.anti_alias ? " anti-alias on" : "")
        << (s.anti_alias_disabled ? " but disabled" : "");
    expect_clean();
  }
}

TEST_F(ChannelAccess, AntiAliasedDepthIsItsOwnChannel) {
  // Both channels are present with different values, so a mix-up shows: 50 gives 127.5, truncated
  // to 127, while plain depth would give 63.
  add_channel(LR_CHANNEL_DEPTH,
              ChannelChunk::floats(4, 3, 1, std::vector(12, 25.0f)));
  add_channel(LR_CHANNEL_DEPTH_AA,
              ChannelChunk::floats(4, 3, 1, std::vector(12, 50.0f)));
  host().set_param(LR_PARAM_ANTI_ALIAS, 1);
  const RenderResult r = send_render(host(), 8);
  ASSERT_EQ(r.code, LR_ERR_NONE);
  EXPECT_EQ(r.output->at(0, 0), (Components{255, 127, 127, 127}));
}

// Which output pixels have a sample: a table of chunk layouts, each checked
// pixel by pixel against the lookup worked out here.
struct Layout {
  const char* name;
  // The output pixel that element (0, 0) falls on; it may be negative or lie beyond the output.
  std::int32_t origin_x, origin_y;
  std::int32_t width, height, dimension;
  std::optional<std::int32_t> row_bytes;  // none: packed
  bool data_null;
  bool expect_samples;  // false: every pixel is black
};

TEST_F(ChannelAccess, PixelsFindTheirElementThroughTheOrigin) {
  const std::int32_t kOut = 16;  // the output is 16 x 10
  // clang-format off
  const Layout kLayouts[] = {
      {"packed at the origin",       0, 0,  16, 10, 1, {},    false, true},
      {"origin (10, 5)",            10, 5,   4,  3, 1, {},    false, true},
      {"negative origin",           -3, -2,  8,  8, 1, {},    false, true},
      {"chunk larger than output",  -1, 0,  40, 20, 1, {},    false, true},
      {"padded rows",                2, 1,   5,  4, 1, 13,    false, true},
      {"rows bottom-up",             2, 1,   5,  4, 1, -5,    false, true},
      {"wider elements",             1, 1,   6,  3, 3, {},    false, true},
      {"null data",                  0, 0,  16, 10, 1, {},    true,  false},
      {"no width",                   0, 0,   0, 10, 1, {},    false, false},
      {"negative height",            0, 0,  16, -4, 1, {},    false, false},
      {"origin past the output",    16, 0,   4,  4, 1, {},    false, false},
  };
  // clang-format on
  set_layer(kOut, 10);
  host().set_param(LR_PARAM_CHANNEL, LR_POPUP_MATERIAL_ID);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    host().project().channels.clear();
    host().project().origin_x = l.origin_x;
    host().project().origin_y = l.origin_y;
    // Element (cx, cy) holds 1 + cx + 10 * cy in its first component.
    const std::int32_t w = std::max(l.width, 0), h = std::max(l.height, 0);
    // The further components of a wider element hold 250, which no first component reaches: the
    // largest is 1 + 39 + 10 * 19 = 230, in the 40 x 20 chunk. A lookup that steps by the wrong
    // element size therefore shows up.
    std::vector<std::uint8_t> bytes(std::size_t(w * h * l.dimension), 250);
    for (std::int32_t cy = 0; cy < h; ++cy) {
      for (std::int32_t cx = 0; cx < w; ++cx) {
        bytes[std::size_t((cy * w + cx) * l.dimension)] =
            std::uint8_t(1 + cx + 10 * cy);
      }
    }
    ChannelChunk chunk =
        ChannelChunk::u8(l.width, l.height, l.dimension, bytes);
    // The expected values below take no account of row bytes: rows padded to 13 bytes and rows
    // stored bottom-up at -5 must give the same pixels as packed ones.
    chunk.row_bytes = l.row_bytes;
    chunk.data_null = l.data_null;
    add_channel(LR_CHANNEL_MATERIAL_ID, chunk);
    const RenderResult r = send_render(host(), 8);
    ASSERT_EQ(r.code, LR_ERR_NONE);
    for (std::int32_t y = 0; y < 10; ++y) {
      for (std::int32_t x = 0; x < kOut; ++x) {
        // With origin (10, 5), output pixel (12, 6) takes element (2, 1), which holds 1 + 2 + 10 =
        // 13. With origin (-3, -2), pixel (0, 0) takes element (3, 2), which holds 24.
        const std::int32_t cx = x - l.origin_x, cy = y - l.origin_y;
        const bool inside = l.expect_samples && cx >= 0 && cy >= 0 &&
                            cx < l.width && cy < l.height;
        const double v = inside ? 1 + cx + 10 * cy : 0;
        // The id appears unscaled in red, green and blue. A pixel without an element is still
        // opaque, just black.
        ASSERT_EQ(r.output->at(x, y), (Components{255, v, v, v}))
            << "pixel " << x << "," << y;
      }
    }
    expect_clean();
  }
}

// An element narrower than the components its channel reads gives no
// sample: the pixel stays black instead of reading into the next element.
TEST_F(ChannelAccess, NarrowElementsGiveNoSample) {
  struct Narrow {
    std::int32_t popup;
    std::uint32_t channel_type;
    ChannelChunk chunk;
  };
  // The third argument is the number of components per element: 1 for texture, 2 for normals and
  // background, 3 for unclamped and 0 for depth, each fewer than the channel's conversion reads.
  const Narrow kNarrow[] = {
      {LR_POPUP_TEXTURE_UV, LR_CHANNEL_TEXTURE_UV,
       ChannelChunk::floats(4, 3, 1, std::vector(12, 0.5f))},
      {LR_POPUP_NORMALS, LR_CHANNEL_NORMALS,
       ChannelChunk::floats(4, 3, 2, std::vector(24, 0.5f))},
      {LR_POPUP_BACKGROUND, LR_CHANNEL_BACKGROUND,
       ChannelChunk::u8(4, 3, 2, std::vector<std::uint8_t>(24, 9))},
      {LR_POPUP_UNCLAMPED, LR_CHANNEL_UNCLAMPED,
       ChannelChunk::u8(4, 3, 3, std::vector<std::uint8_t>(36, 130))},
      {LR_POPUP_DEPTH, LR_CHANNEL_DEPTH,
       ChannelChunk::floats(4, 3, 0, std::vector<float>{})},
  };
  for (const Narrow& n : kNarrow) {
    SCOPED_TRACE(fourcc_text(n.channel_type));
    host().project().channels.clear();
    add_channel(n.channel_type, n.chunk);
    host().set_param(LR_PARAM_CHANNEL, n.popup);
    const RenderResult r = send_render(host(), 8);
    // A chunk that is too narrow is not reported as an error; it merely supplies no samples.
    ASSERT_EQ(r.code, LR_ERR_NONE);
    expect_output(*r.output, Output::OpaqueBlack);
    expect_clean();
  }
}

// The values come from the snapshot's copies: the host may reuse a record
// as soon as it is checked in.
TEST_F(ChannelAccess, ValuesAreTheSnapshotsAfterCheckin) {
  add_depth();
  host().before_next_command([](lr_in_data& in, lr_out_data&) {
    // Static so that the lambda below can use it without a capture: only a lambda that captures
    // nothing converts to the plain function pointer the callback table holds.
    static lr_callbacks original;
    original = in.callbacks;
    in.callbacks.checkin_param = [](lr_effect_ref ref, lr_param_def* p) {
      // The real checkin sees the record intact; the scribbling comes afterwards and covers just
      // the value union, leaving fields such as the UI flags alone.
      lr_err err = original.checkin_param(ref, p);
      std::memset(&p->u, 0xEE, sizeof p->u);  // the host scribbles on it
      return err;
    };
  });
  const RenderResult r = send_render(host(), 8);
  ASSERT_EQ(r.code, LR_ERR_NONE);
  // The depth range and popup choice come out right only if they were copied before the checkin;
  // values read from the returned record would be made of 0xEE bytes.
  expect_output(*r.output, Output::Converted);
}

}  // namespace
}  // namespace lumenrake::sim

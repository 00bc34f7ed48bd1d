// The two ways a host asks for a frame: the render command and the smart
// pair, with the size rule, the whole-layer request and the depth choice.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sim/call_names.h"
#include "support/render_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RenderPaths : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    set_layer(6, 4);
    apply({});
    add_channel(LR_CHANNEL_DEPTH,
                ChannelChunk::floats(6, 4, 1, std::vector(24, 25.0f)));
  }
  void set_fractions(Ratio x, Ratio y) {
    host().project().downsample_x = x;
    host().project().downsample_y = y;
  }
  lr_rect rect(std::int32_t r, std::int32_t b) { return {0, 0, r, b}; }
};

bool same_rect(const lr_rect& a, const lr_rect& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Parameters are read at the time the host renders: a white point keyed
// at time 12 maps the same depth (25) differently before and from then on,
// through both paths.
TEST_F(RenderPaths, ParametersAreReadAtTheCurrentTime) {
  host().set_param_at(LR_PARAM_WHITE_POINT, 12, 50.0);
  for (std::int32_t time : {0, 11, 12, 30}) {
    SCOPED_TRACE(time);
    host().project().current_time = time;
    const double white = host().param_value_at(LR_PARAM_WHITE_POINT, time);
    // Single precision, truncated: 63.75 and 127.5.
    const double want = std::trunc(25.0 * 255.0 / white);
    for (bool smart : {false, true}) {
      host().ledger().clear();
      const RenderResult r = render(8, smart);
      ASSERT_EQ(r.code, LR_ERR_NONE);
      EXPECT_EQ(r.output->at(3, 2).red, want);
      EXPECT_EQ(
          host().ledger().texts_of({std::string(call::kCheckoutParam)})[2],
          "checkout_param 3 t=" + std::to_string(time));
    }
  }
}

// The rendered size, trunc(num / den x size) with the quotient formed first
// in single precision.
TEST_F(RenderPaths, PreRenderAsksForTheWholeLayerAtTheRenderedSize) {
  struct Size {
    std::int32_t width, height;
    Ratio x, y;
    std::int32_t right, bottom;
  };
  const Size kSizes[] = {
      {1920, 1080, {1, 2}, {1, 2}, 960, 540},
      {1000, 10, {1, 3}, {1, 1}, 333, 10},
      {108, 10, {7, 12}, {1, 1}, 62, 10},  // 7/12 in single precision
      {640, 480, {1, 1}, {1, 4}, 640, 120},
  };
  for (const Size& s : kSizes) {
    set_layer(s.width, s.height);
    set_fractions(s.x, s.y);
    lr_pre_render_output initial{};
    initial.flags = 0x30;  // bits the host set before
    const PreRenderResult r = send_smart_pre_render(
        host(), whole_layer_request(host().project()), initial);
    ASSERT_EQ(r.code, LR_ERR_NONE);
    ASSERT_EQ(r.checkouts.size(), 1u);
    const LayerCheckout& c = r.checkouts[0];
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.checkout_id, 0);
    EXPECT_TRUE(same_rect(c.request.rect, rect(s.right, s.bottom)))
        << s.width << " x " << s.height << ": " << c.request.rect.right << " x "
        << c.request.rect.bottom;
    EXPECT_EQ(c.request.channel_mask, 0xFu);
    EXPECT_TRUE(same_rect(r.output.result_rect, rect(s.right, s.bottom)));
    EXPECT_TRUE(same_rect(r.output.max_result_rect, rect(s.right, s.bottom)));
    EXPECT_EQ(r.output.flags, 0x31);
    expect_clean();
  }
}

TEST_F(RenderPaths, PreRenderPassesTheRestOfTheRequestOnUntouched) {
  host().project().current_time = 12;
  host().project().time_step = 3;
  host().project().time_scale = 30;
  lr_render_request request{};
  request.rect = {100, 100, 200, 200};  // a part of the layer
  request.field = -7;
  request.channel_mask = 0x2;
  for (int i = 0; i < 20; ++i) request.reserved[i] = std::uint8_t(i * 11 + 1);
  const PreRenderResult r = send_smart_pre_render(host(), request);
  ASSERT_EQ(r.code, LR_ERR_NONE);
  ASSERT_EQ(r.checkouts.size(), 1u);
  const LayerCheckout& c = r.checkouts[0];
  EXPECT_TRUE(same_rect(c.request.rect, rect(6, 4)));
  EXPECT_EQ(c.request.field, -7);
  EXPECT_EQ(std::memcmp(c.request.reserved, request.reserved, 20), 0);
  EXPECT_EQ(c.time, 12);
  EXPECT_EQ(c.time_step, 3);
  EXPECT_EQ(c.time_scale, 30u);
  EXPECT_TRUE(same_rect(r.output.result_rect, rect(6, 4)));
}

TEST_F(RenderPaths, PassThroughComesFromTheCheckoutResult) {
  set_layer_checkout_options(host(), {.pass_through = 1});
  lr_pre_render_output initial{};
  EXPECT_EQ(send_smart_pre_render(host(), whole_layer_request(host().project()),
                                  initial)
                .output.pass_through,
            1);
  // A failing layer checkout writes no result: the effect's own, cleared
  // beforehand, gives 0 rather than whatever lay in its memory.
  host().faults().fail(call::kCheckoutLayer, 1, 41);
  initial.pass_through = 5;
  const PreRenderResult r = send_smart_pre_render(
      host(), whole_layer_request(host().project()), initial);
  EXPECT_EQ(r.code, 41);
  EXPECT_EQ(r.output.pass_through, 0);
  EXPECT_TRUE(same_rect(r.output.result_rect, rect(6, 4)));
  EXPECT_EQ(r.output.flags & LR_PRE_RENDER_FLAG_RETURNS_EXTRA_PIXELS, 1);
}

// Bad host input: nothing is asked for and the result is 516.
TEST_F(RenderPaths, UnrenderableFractionsAskForNothing) {
  struct Bad {
    std::int32_t width;
    Ratio x, y;
  };
  const Bad kBad[] = {
      {100, {1, 0}, {1, 1}},
      {100, {1, 1}, {0, 0}},
      {2000000000, {2, 1}, {1, 1}},   // 4e9 does not fit
      {2000000000, {-2, 1}, {1, 1}},  // nor -4e9
  };
  for (const Bad& b : kBad) {
    host().ledger().clear();
    set_layer(b.width, 4);
    set_fractions(b.x, b.y);
    lr_pre_render_output initial{};
    initial.result_rect = {1, 2, 3, 4};
    const PreRenderResult r = send_smart_pre_render(
        host(), whole_layer_request(host().project()), initial);
    EXPECT_EQ(r.code, LR_ERR_BAD_CALLBACK_PARAM);
    EXPECT_THAT(r.checkouts, IsEmpty());
    EXPECT_EQ(host().ledger().count("checkout_layer"), 0u);
    EXPECT_TRUE(same_rect(r.output.result_rect, {1, 2, 3, 4}));
    expect_clean();
  }
}

// The smart-render pixel depth picks the channel render; the alpha of the
// output tells which one ran.
TEST_F(RenderPaths, SmartRenderDepthFollowsTheBitDepth) {
  struct Depth {
    int bit_depth;
    int world_depth;
    double alpha, grey;
  };
  const Depth kDepths[] = {
      {8, 8, 255, 63}, {16, 16, 32768, 8192}, {32, 32, 1.0, 0.25},
      {0, 8, 255, 63}, {12, 8, 255, 63},
  };
  for (const Depth& d : kDepths) {
    const RenderResult r = send_smart_pair(host(), d.bit_depth);
    ASSERT_EQ(r.code, LR_ERR_NONE) << d.bit_depth;
    EXPECT_EQ(r.output->depth(), d.world_depth);
    EXPECT_EQ(r.output->at(5, 3), (Components{d.alpha, d.grey, d.grey, d.grey}))
        << "bit depth " << d.bit_depth;
    expect_clean();
  }
}

TEST_F(RenderPaths, RenderCommandDepthFollowsTheWorldFlag) {
  EXPECT_EQ(send_render(host(), 8).output->at(0, 0),
            (Components{255, 63, 63, 63}));
  EXPECT_EQ(send_render(host(), 16).output->at(0, 0),
            (Components{32768, 8192, 8192, 8192}));
  expect_clean();
}

TEST_F(RenderPaths, SmartRenderCallsInOrder) {
  send_smart_pre_render(host());
  host().ledger().clear();
  ASSERT_EQ(send_smart_render(host(), 32).code, LR_ERR_NONE);
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("checkout_layer_pixels", "checkout_output",
                          "checkout_param", "checkin_param", "checkout_param",
                          "checkin_param", "checkout_param", "checkin_param",
                          "checkout_param", "checkin_param", "checkout_param",
                          "checkin_param", "checkout_param", "checkin_param",
                          "fill", "dictionary_lookup", "acquire_suite",
                          "channel_count", "channel_find", "channel_checkout",
                          "channel_checkin", "release_suite"));
  EXPECT_THAT(host().ledger().texts_of({"checkout_layer_pixels", "fill"}),
              ElementsAre("checkout_layer_pixels 0", "fill 255 0 0 0 0 0 6 4"));
}

TEST_F(RenderPaths, FailingCheckoutsEndSmartRender) {
  send_smart_pre_render(host());
  host().ledger().clear();
  host().faults().fail(call::kCheckoutLayerPixels, 1, 42);
  EXPECT_EQ(send_smart_render(host(), 8).code, 42);
  EXPECT_THAT(host().ledger().names(), ElementsAre("checkout_layer_pixels"));

  host().ledger().clear();
  host().faults().fail(call::kCheckoutOutput, 1, 43);
  const RenderResult r = send_smart_render(host(), 8);
  EXPECT_EQ(r.code, 43);
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("checkout_layer_pixels", "checkout_output"));
  EXPECT_EQ(r.output->at(0, 0), (Components{77, 77, 77, 77}));  // untouched

  // Success without an output world: nothing to render into.
  host().ledger().clear();
  host().faults().fail(call::kCheckoutOutput, 1, LR_ERR_NONE,
                       FaultMode::NullOut);
  EXPECT_EQ(send_smart_render(host(), 8).code, LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("checkout_layer_pixels", "checkout_output"));
  expect_clean();
}

// Records or tables the host leaves out are bad host input: 516, and no
// host call.
TEST_F(RenderPaths, MissingRecordsAreBadHostInput) {
  lr_pre_render_input input{};
  lr_pre_render_output output{};
  lr_pre_render_extra no_callbacks{&input, &output, nullptr};
  lr_smart_render_extra no_input{nullptr, nullptr};
  EXPECT_EQ(host().send(LR_CMD_SMART_PRE_RENDER, nullptr, &no_callbacks),
            LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host().send(LR_CMD_SMART_PRE_RENDER), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host().send(LR_CMD_SMART_RENDER, nullptr, &no_input),
            LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host().send(LR_CMD_RENDER), LR_ERR_BAD_CALLBACK_PARAM);
  EXPECT_THAT(host().ledger().names(), IsEmpty());
}

// Without input pixels the output is cleared with no colour (transparent
// black at every depth) and the channel suite is not touched.
TEST_F(RenderPaths, NoInputWorldGivesTransparentBlack) {
  host().project().input_world_present = false;
  for (int depth : {8, 16, 32}) {
    host().ledger().clear();
    const RenderResult r = send_smart_pair(host(), depth);
    ASSERT_EQ(r.code, LR_ERR_NONE);
    EXPECT_EQ(r.output->at(2, 1), (Components{0, 0, 0, 0}));
    EXPECT_EQ(host().ledger().count("acquire_suite"), 0u);
    EXPECT_THAT(host().ledger().texts_of({"fill"}),
                ElementsAre("fill none 0 0 6 4"));
    expect_clean();
  }
}

// A downsampled render maps output pixels to the chunk through the origin
// alone: the output is the rendered size, the chunk is not rescaled.
TEST_F(RenderPaths, DownsampledRenderReadsTheChunkUnscaled) {
  host().project().channels.clear();
  std::vector<std::uint8_t> ids(24);
  for (int i = 0; i < 24; ++i) ids[std::size_t(i)] = std::uint8_t(i);
  add_channel(LR_CHANNEL_MATERIAL_ID, ChannelChunk::u8(6, 4, 1, ids));
  host().set_param(LR_PARAM_CHANNEL, LR_POPUP_MATERIAL_ID);
  set_fractions({1, 2}, {1, 2});
  const RenderResult r = send_smart_pair(host(), 8);
  ASSERT_EQ(r.code, LR_ERR_NONE);
  ASSERT_EQ(r.output->width(), 3);
  ASSERT_EQ(r.output->height(), 2);
  EXPECT_EQ(r.output->at(2, 1), (Components{255, 8, 8, 8}));
}

// Worlds with padded rows, or rows stored bottom-up, are written inside the
// rows only (the host checks its guards after every command).
TEST_F(RenderPaths, OutputRowsStayInsideTheWorld) {
  const WorldLayout kLayouts[] = {{.row_padding = 12},
                                  {.bottom_up = true},
                                  {.row_padding = 3, .bottom_up = true}};
  for (const WorldLayout& layout : kLayouts) {
    for (int depth : {8, 16, 32}) {
      RenderOptions options;
      options.layout = layout;
      const RenderResult r = render(depth, true, options);
      ASSERT_EQ(r.code, LR_ERR_NONE);
      EXPECT_EQ(r.output->at(5, 3).alpha, depth == 8    ? 255
                                          : depth == 16 ? 32768
                                                        : 1.0);
    }
  }
}

}  // namespace
}  // namespace lumenrake::sim

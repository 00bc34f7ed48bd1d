#pragma once

// A project for pointer readout stories: the input layer's channels, a
// layer window and a composition window whose conversions the stories know,
// clicks over a layer pixel, and the host calls of a readout in short.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/events.h"
#include "sim/info_panel.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {

inline constexpr const char* kSuiteMessage =
    "Cannot acquire multi-channel suite.";
inline constexpr const char* kNotAvailable = "Channel not available.";

// The layer pixel the stories click over, and the chunk it lies in.
inline constexpr std::int32_t kPixelX = 10;
inline constexpr std::int32_t kPixelY = 20;
inline constexpr std::int32_t kChunkWidth = 16;
inline constexpr std::int32_t kChunkHeight = 24;

template <typename T>
inline std::vector<std::uint8_t> bytes_of(std::initializer_list<T> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// A zeroed chunk with `element` at chunk pixel (x, y).
inline ChannelChunk chunk_with(std::uint32_t data_type, std::int32_t dimension,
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
inline ChannelChunk depth_grid() {
  std::vector<float> values;
  for (int y = 0; y < kChunkHeight; ++y) {
    for (int x = 0; x < kChunkWidth; ++x) values.push_back(100.0f * x + y);
  }
  return ChannelChunk::floats(kChunkWidth, kChunkHeight, 1, values);
}

inline AuxChannel channel(std::uint32_t type, std::uint32_t described,
                          std::int32_t dimension, ChannelChunk chunk) {
  AuxChannel c;
  c.channel_type = type;
  c.data_type = described;
  c.dimension = dimension;
  c.default_chunk = std::move(chunk);
  return c;
}

// The host calls of a readout, in order, in short: suites by their user.
inline std::vector<std::string> readout_calls(const Ledger& ledger) {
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

inline const std::vector<std::string> kFullReadout = {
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
  void choose(std::int32_t popup) { host().set_param(LR_PARAM_CHANNEL, popup); }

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

}  // namespace lumenrake::sim

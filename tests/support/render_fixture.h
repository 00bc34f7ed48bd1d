#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/channel_suite.h"
#include "sim/render_commands.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {

// The parameters a render reads.
struct RenderSettings {
  std::int32_t channel = LR_POPUP_DEPTH;
  double black = 0.0;
  double white = 100.0;
  bool anti_alias = false;
  bool clamp = true;
  bool invert = false;
};

// A host session with the effect set up and its six parameters declared,
// and a layer with auxiliary channels to render.
class RenderFixture : public HostFixture {
 public:
  using HostFixture::host;

 protected:
  void SetUp() override {
    HostFixture::SetUp();
    set_up_effect();
    declare_parameters();
    host().ledger().clear();
  }

  // Parameter setup declares parameters 1 to 6.
  void declare_parameters() {
    ASSERT_EQ(host().params_setup(), LR_ERR_NONE);
    ASSERT_EQ(host().param_count(), LR_PARAM_COUNT);
  }

 public:
  void apply(const RenderSettings& s) {
    host().set_param(LR_PARAM_CHANNEL, s.channel);
    host().set_param(LR_PARAM_BLACK_POINT, s.black);
    host().set_param(LR_PARAM_WHITE_POINT, s.white);
    host().set_param(LR_PARAM_ANTI_ALIAS, s.anti_alias ? 1 : 0);
    host().set_param(LR_PARAM_CLAMP_OUTPUT, s.clamp ? 1 : 0);
    host().set_param(LR_PARAM_INVERT, s.invert ? 1 : 0);
  }

  // A layer of `width` x `height` (also the chunk's size) carrying one
  // channel described as `data_type`, with `chunk` as its data.
  AuxChannel& add_channel(std::uint32_t channel_type, ChannelChunk chunk,
                          std::uint32_t described = 0) {
    AuxChannel ch;
    ch.channel_type = channel_type;
    ch.data_type = described != 0 ? described : chunk.data_type;
    ch.dimension = chunk.dimension;
    ch.name = fourcc_text(channel_type);
    ch.default_chunk = std::move(chunk);
    host().project().channels.push_back(std::move(ch));
    return host().project().channels.back();
  }
  void set_layer(std::int32_t width, std::int32_t height) {
    host().project().layer_width = width;
    host().project().layer_height = height;
  }

  // Renders at `depth`: the render command at 8 and 16 bits, the smart
  // pair at 32 (or also at 8 and 16 with `smart`).
  RenderResult render(int depth, bool smart = false,
                      RenderOptions options = {}) {
    RenderResult r = depth == 32 || smart
                         ? send_smart_pair(host(), depth, options)
                         : send_render(host(), depth, options);
    expect_clean();
    return r;
  }

  // The ledger entries of the channel render's host calls, by name only.
  std::vector<std::string> channel_calls() {
    std::vector<std::string> out;
    for (const auto& e : host().ledger().entries()) {
      if (e.name.rfind("channel_", 0) == 0 || e.name == "acquire_suite" ||
          e.name == "release_suite") {
        out.push_back(e.name);
      }
    }
    return out;
  }
};

// Bytes of a float, for chunks assembled by hand.
inline std::vector<std::uint8_t> float_bytes(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(v.size() * sizeof(float));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

}  // namespace lumenrake::sim

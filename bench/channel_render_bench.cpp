// One smart render command through the stand-in host on a 3840 x 2160
// layer, for every channel type at every depth, against the floor: a
// memcpy of a buffer the size of the output world into another, both
// already touched.
//
// The output world is reused across iterations, as a host's buffer pool
// does; BM_FirstTouch renders into a freshly allocated world every time,
// which adds the page faults of its first touch.
//
//   build/release/bench/channel_render_bench
//
// Each render reports ns_per_px and x_floor (its time over the floor's at
// the same depth, measured earlier in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sim/channel_suite.h"
#include "sim/host.h"
#include "sim/render_commands.h"

namespace lumenrake::sim {
namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;
constexpr double kPixels = double(kWidth) * kHeight;

using Clock = std::chrono::steady_clock;

// ns per pixel of the floor, by depth, from the floor benchmarks.
std::map<int, double>& floors() {
  static std::map<int, double> f;
  return f;
}

std::size_t pixel_bytes(int depth) {
  return depth == 8 ? 4 : depth == 16 ? 8 : 16;
}

void report(benchmark::State& state, int depth, double seconds) {
  const double ns = seconds * 1e9 / (kPixels * double(state.iterations()));
  state.counters["ns_per_px"] = ns;
  auto floor = floors().find(depth);
  state.counters["x_floor"] =
      floor != floors().end() ? ns / floor->second : std::nan("");
}

void BM_Floor(benchmark::State& state) {
  const int depth = int(state.range(0));
  const std::size_t bytes = std::size_t(kPixels) * pixel_bytes(depth);
  std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double ns = seconds * 1e9 / (kPixels * double(state.iterations()));
  floors()[depth] = ns;
  state.counters["ns_per_px"] = ns;
}

struct Channel {
  const char* name;
  std::int32_t popup;
  bool anti_alias;
  std::uint32_t type;
};

const Channel kChannels[] = {
    {"DPTH", LR_POPUP_DEPTH, false, LR_CHANNEL_DEPTH},
    {"DPAA", LR_POPUP_DEPTH, true, LR_CHANNEL_DEPTH_AA},
    {"OBID", LR_POPUP_OBJECT_ID, false, LR_CHANNEL_OBJECT_ID},
    {"TEXR", LR_POPUP_TEXTURE_UV, false, LR_CHANNEL_TEXTURE_UV},
    {"NRML", LR_POPUP_NORMALS, false, LR_CHANNEL_NORMALS},
    {"COVR", LR_POPUP_COVERAGE, false, LR_CHANNEL_COVERAGE},
    {"BKCR", LR_POPUP_BACKGROUND, false, LR_CHANNEL_BACKGROUND},
    {"UNCP", LR_POPUP_UNCLAMPED, false, LR_CHANNEL_UNCLAMPED},
    {"MATR", LR_POPUP_MATERIAL_ID, false, LR_CHANNEL_MATERIAL_ID},
};

// Plausible renderer output for each channel type.
AuxChannel make_channel(std::uint32_t type) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const std::size_t n = std::size_t(kPixels);
  auto floats = [&](int dim, float lo, float hi) {
    std::vector<float> v(n * std::size_t(dim));
    for (float& f : v) f = lo + (hi - lo) * unit(rng);
    return ChannelChunk::floats(kWidth, kHeight, dim, v);
  };
  auto bytes = [&](int dim, int lo, int hi, int exponent_lo = -1) {
    std::uniform_int_distribution<int> b(lo, hi), e(exponent_lo, 140);
    std::vector<std::uint8_t> v(n * std::size_t(dim));
    for (std::size_t i = 0; i < v.size(); ++i) {
      const bool exponent = exponent_lo >= 0 && i % 4 == 3;
      v[i] = std::uint8_t(exponent ? e(rng) : b(rng));
    }
    return ChannelChunk::u8(kWidth, kHeight, dim, v);
  };
  ChannelChunk chunk;
  switch (type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_DEPTH_AA:
      chunk = floats(1, 0.0f, 1000.0f);
      break;
    case LR_CHANNEL_OBJECT_ID: {
      std::uniform_int_distribution<int> id(0, 65535);
      std::vector<std::uint16_t> v(n);
      for (auto& i : v) i = std::uint16_t(id(rng));
      chunk = ChannelChunk::u16(kWidth, kHeight, 1, v);
      break;
    }
    case LR_CHANNEL_TEXTURE_UV:
      chunk = floats(2, 0.0f, 1.0f);
      break;
    case LR_CHANNEL_NORMALS:
      chunk = floats(3, -1.0f, 1.0f);
      break;
    case LR_CHANNEL_COVERAGE:
      chunk = floats(1, 0.0f, 1.0f);
      break;
    case LR_CHANNEL_BACKGROUND:
      chunk = bytes(3, 0, 255);
      break;
    case LR_CHANNEL_UNCLAMPED:
      chunk = bytes(4, 0, 255, 120);
      break;
    default:
      chunk = bytes(1, 0, 255);
  }
  AuxChannel ch;
  ch.channel_type = type;
  ch.data_type = chunk.data_type;
  ch.dimension = chunk.dimension;
  ch.default_chunk = std::move(chunk);
  return ch;
}

// The host's absolute value as a production host serves it: a plain
// function, without the stand-in host's ledger and fault plan per call.
double plain_absolute(double v) {
  return std::fabs(v);
}

// One host session with the effect set up and parameters declared, a 4K
// layer carrying every channel type, and worlds that are reused.
class Session {
 public:
  static Session& get() {
    static Session session;
    return session;
  }

  Host& host() { return host_; }

  void choose(const Channel& c) {
    host_.set_param(LR_PARAM_CHANNEL, c.popup);
    host_.set_param(LR_PARAM_ANTI_ALIAS, c.anti_alias ? 1 : 0);
  }

  // A smart render into the reused worlds of `depth`.
  lr_err render(int depth, PixelWorld* output = nullptr) {
    host_.ledger().clear();
    RenderOptions options;
    options.output = output != nullptr ? output : &world(depth, output_);
    options.input = &world(depth, input_);
    host_.before_next_command([this](lr_in_data& in, lr_out_data&) {
      lean_utils_ = *in.utils;
      lean_utils_.absolute = &plain_absolute;
      in.utils = &lean_utils_;
    });
    return send_smart_render(host_, depth, options).code;
  }

 private:
  Session() : host_(module_) {
    host_.global_setup();
    declare_parameters();
    Project& p = host_.project();
    p.layer_width = kWidth;
    p.layer_height = kHeight;
    for (const Channel& c : kChannels)
      p.channels.push_back(make_channel(c.type));
    host_.set_param(LR_PARAM_BLACK_POINT, 0.0);
    host_.set_param(LR_PARAM_WHITE_POINT, 1000.0);
    set_chunk_reuse(host_, true);
    send_smart_pre_render(host_);
  }

  // Parameter setup, or where this build's effect does not declare the
  // parameters yet, the same six declared through add parameter.
  void declare_parameters() {
    host_.params_setup();
    if (host_.param_count() == LR_PARAM_COUNT) return;
    host_.before_next_command([](lr_in_data& in, lr_out_data&) {
      auto add = [&](std::int32_t id, std::int32_t type, double value) {
        lr_param_def def{};
        def.id = id;
        def.type = type;
        if (type == LR_PARAM_TYPE_POPUP) {
          def.u.popup = {std::int32_t(value), 8, 1, "items"};
        } else if (type == LR_PARAM_TYPE_FLOAT_SLIDER) {
          def.u.slider.value = value;
        } else {
          def.u.checkbox.value = std::int32_t(value);
          def.u.checkbox.label = "";
        }
        in.callbacks.add_param(in.effect_ref, -1, &def);
      };
      add(LR_PARAM_CHANNEL, LR_PARAM_TYPE_POPUP, LR_POPUP_DEPTH);
      add(LR_PARAM_BLACK_POINT, LR_PARAM_TYPE_FLOAT_SLIDER, -10000.0);
      add(LR_PARAM_WHITE_POINT, LR_PARAM_TYPE_FLOAT_SLIDER, 10000.0);
      add(LR_PARAM_ANTI_ALIAS, LR_PARAM_TYPE_CHECKBOX, 0);
      add(LR_PARAM_CLAMP_OUTPUT, LR_PARAM_TYPE_CHECKBOX, 1);
      add(LR_PARAM_INVERT, LR_PARAM_TYPE_CHECKBOX, 0);
    });
    host_.send(2);
  }

  PixelWorld& world(int depth, std::map<int, PixelWorld*>& pool) {
    PixelWorld*& w = pool[depth];
    if (w == nullptr) w = &host_.new_world(depth, kWidth, kHeight);
    return *w;
  }

  Module module_;
  Host host_;
  std::map<int, PixelWorld*> output_, input_;
  lr_util_callbacks lean_utils_{};
};

void BM_Render(benchmark::State& state) {
  const int depth = int(state.range(0));
  const Channel& channel = kChannels[state.range(1)];
  Session& s = Session::get();
  s.choose(channel);
  if (s.render(depth) != LR_ERR_NONE) {  // also touches the worlds
    state.SkipWithError("render failed");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const lr_err err = s.render(depth);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (err != LR_ERR_NONE) state.SkipWithError("render failed");
  }
  report(state, depth, seconds);
  state.SetLabel(channel.name);
}

// The same render into a freshly allocated output world each time: the
// host's allocation and the first touch of its pages are included.
void BM_FirstTouch(benchmark::State& state) {
  const int depth = int(state.range(0));
  Session& s = Session::get();
  s.choose(kChannels[0]);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    PixelWorld& fresh = s.host().new_world(depth, kWidth, kHeight);
    const lr_err err = s.render(depth, &fresh);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    s.host().release_world(fresh);
    if (err != LR_ERR_NONE) state.SkipWithError("render failed");
  }
  report(state, depth, seconds);
  state.SetLabel("DPTH, fresh world");
}

void depths(benchmark::internal::Benchmark* b) {
  for (int depth : {8, 16, 32}) b->Arg(depth);
}

void depths_and_channels(benchmark::internal::Benchmark* b) {
  for (int depth : {8, 16, 32}) {
    for (int c = 0; c < int(std::size(kChannels)); ++c) b->Args({depth, c});
  }
}

BENCHMARK(BM_Floor)->Apply(depths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Apply(depths_and_channels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouch)->Apply(depths)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumenrake::sim

BENCHMARK_MAIN();

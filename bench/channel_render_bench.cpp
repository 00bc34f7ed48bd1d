// One frame through the stand-in host on a 3840 x 2160 layer, as a host
// asks for it (smart pre-render, then smart render), for every channel type
// at every depth, against that channel's floor: one pass on one thread that
// reads the channel's bytes and writes the output world's, both already
// touched, as fast as the memory allows.
//
// The output world is reused across iterations, as a host's buffer pool
// does; BM_FirstTouch renders into a freshly allocated world every time,
// which adds the page faults of its first touch. BM_Render answers the
// absolute-value callback with a plain function, as a production host does;
// BM_RenderToolHost uses the tool's host session and its own callback.
// Every run reads back one pixel it first spoiled, so a render that skipped
// its work fails.
//
//   build/release/bench/channel_render_bench
//
// Each render reports ns_per_px and x_floor (its time over its channel's
// floor at the same depth, measured earlier in the same run).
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

// ns per pixel of the floor, by (depth, channel), from the floor
// benchmarks.
std::map<std::pair<int, int>, double>& floors() {
  static std::map<std::pair<int, int>, double> f;
  return f;
}

std::size_t pixel_bytes(int depth) {
  return depth == 8 ? 4 : depth == 16 ? 8 : 16;
}

void report(benchmark::State& state, int depth, int channel, double seconds) {
  const double ns = seconds * 1e9 / (kPixels * double(state.iterations()));
  state.counters["ns_per_px"] = ns;
  auto floor = floors().find({depth, channel});
  state.counters["x_floor"] =
      floor != floors().end() ? ns / floor->second : std::nan("");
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

// The least a render of a channel can do: read every byte of the channel
// and write every byte of the output world, a row at a time, at the speed
// of the memory (each output row depends on its input row, so neither pass
// can be skipped).
void floor_pass(const ChannelChunk& chunk, std::vector<std::uint8_t>& out,
                std::size_t out_row_bytes) {
  const std::size_t in_row = std::size_t(chunk.packed_row_length());
  const std::uint8_t* in = chunk.bytes.data();
  std::uint8_t* px = out.data();
  for (std::int32_t y = 0; y < kHeight; ++y, in += in_row) {
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= in_row; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, in + i, sizeof word);
      acc |= word;
    }
    for (; i < in_row; ++i) acc |= in[i];
    std::memset(px + std::size_t(y) * out_row_bytes, int(acc & 0x7F),
                out_row_bytes);
  }
}

void BM_Floor(benchmark::State& state) {
  const int depth = int(state.range(0));
  const int channel = int(state.range(1));
  const AuxChannel aux = make_channel(kChannels[channel].type);
  const ChannelChunk& chunk = *aux.default_chunk;
  std::vector<std::uint8_t> out(std::size_t(kPixels) * pixel_bytes(depth), 1);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    floor_pass(chunk, out, std::size_t(kWidth) * pixel_bytes(depth));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double ns = seconds * 1e9 / (kPixels * double(state.iterations()));
  floors()[{depth, channel}] = ns;
  state.counters["ns_per_px"] = ns;
  state.SetLabel(kChannels[channel].name);
}

// The host's absolute value as a production host serves it: a plain
// function, without the stand-in host's ledger and fault plan per call.
double plain_absolute(double v) {
  return std::fabs(v);
}

// A host session with the effect set up and parameters declared, a 4K
// layer carrying the given channel types, and worlds that are reused.
class Session {
 public:
  // As a production host serves the effect: the strict host, whose
  // absolute-value callback is swapped for a plain function.
  static Session& production() {
    static Session session(HostOptions::strict(), true, all_channels());
    return session;
  }
  // The tool's host session with its own callbacks, over the channels that
  // call the absolute value and depth to compare with.
  static Session& tool() {
    static Session session(
        HostOptions::for_tools(), false,
        {LR_CHANNEL_DEPTH, LR_CHANNEL_TEXTURE_UV, LR_CHANNEL_COVERAGE});
    return session;
  }

  Host& host() { return host_; }

  void choose(const Channel& c) {
    host_.set_param(LR_PARAM_CHANNEL, c.popup);
    host_.set_param(LR_PARAM_ANTI_ALIAS, c.anti_alias ? 1 : 0);
  }

  // Smart pre-render and smart render into the reused worlds of `depth`.
  lr_err render(int depth, PixelWorld* output = nullptr) {
    host_.ledger().clear();
    RenderOptions options;
    options.output = output != nullptr ? output : &world(depth, output_);
    options.input = &world(depth, input_);
    // Each command of the pair gets the plain callback.
    auto lean = [this] {
      if (!plain_absolute_) return;
      host_.before_next_command([this](lr_in_data& in, lr_out_data&) {
        lean_utils_ = *in.utils;
        lean_utils_.absolute = &plain_absolute;
        in.utils = &lean_utils_;
      });
    };
    lean();
    const lr_err pre = send_smart_pre_render(host_).code;
    if (pre != LR_ERR_NONE) return pre;
    lean();
    return send_smart_render(host_, depth, options).code;
  }

  // A render whose output is checked: one pixel, a different one each
  // run, is spoiled first and must come back opaque.
  bool checked_render(int depth, std::int64_t run,
                      PixelWorld* output = nullptr) {
    PixelWorld& out = output != nullptr ? *output : world(depth, output_);
    const auto x = std::int32_t(run * 7919 % kWidth);
    const auto y = std::int32_t(run * 104729 % kHeight);
    out.set(x, y, Components{0, 1, 2, 3});
    if (render(depth, &out) != LR_ERR_NONE) return false;
    const Components back = out.at(x, y);
    benchmark::DoNotOptimize(back);
    const double full = depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
    return back.alpha == full;
  }

 private:
  static std::vector<std::uint32_t> all_channels() {
    std::vector<std::uint32_t> types;
    for (const Channel& c : kChannels) types.push_back(c.type);
    return types;
  }

  Session(HostOptions options, bool plain_absolute,
          const std::vector<std::uint32_t>& types)
      : host_(module_, options), plain_absolute_(plain_absolute) {
    host_.global_setup();
    declare_parameters();
    Project& p = host_.project();
    p.layer_width = kWidth;
    p.layer_height = kHeight;
    for (std::uint32_t type : types) p.channels.push_back(make_channel(type));
    host_.set_param(LR_PARAM_BLACK_POINT, 0.0);
    host_.set_param(LR_PARAM_WHITE_POINT, 1000.0);
    set_chunk_reuse(host_, true);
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
  bool plain_absolute_;
  std::map<int, PixelWorld*> output_, input_;
  lr_util_callbacks lean_utils_{};
};

void run_renders(benchmark::State& state, Session& s) {
  const int depth = int(state.range(0));
  const int index = int(state.range(1));
  const Channel& channel = kChannels[index];
  s.choose(channel);
  if (s.render(depth) != LR_ERR_NONE) {  // also touches the worlds
    state.SkipWithError("render failed");
    return;
  }
  double seconds = 0;
  std::int64_t run = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = s.checked_render(depth, run++);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError("render failed or left a pixel unwritten");
      break;
    }
  }
  report(state, depth, index, seconds);
  state.SetLabel(channel.name);
}

void BM_Render(benchmark::State& state) {
  run_renders(state, Session::production());
}

void BM_RenderToolHost(benchmark::State& state) {
  run_renders(state, Session::tool());
}

// The same render into a freshly allocated output world each time: the
// host's allocation and the first touch of its pages are included.
void BM_FirstTouch(benchmark::State& state) {
  const int depth = int(state.range(0));
  Session& s = Session::production();
  s.choose(kChannels[0]);
  double seconds = 0;
  std::int64_t run = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    PixelWorld& fresh = s.host().new_world(depth, kWidth, kHeight);
    const bool ok = s.checked_render(depth, run++, &fresh);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    s.host().release_world(fresh);
    if (!ok) {
      state.SkipWithError("render failed or left a pixel unwritten");
      break;
    }
  }
  report(state, depth, 0, seconds);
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

// The channels that call the absolute value, and depth beside them.
void tool_host_channels(benchmark::internal::Benchmark* b) {
  for (int depth : {8, 16, 32}) {
    for (int c = 0; c < int(std::size(kChannels)); ++c) {
      const std::uint32_t t = kChannels[c].type;
      if (t == LR_CHANNEL_DEPTH || t == LR_CHANNEL_TEXTURE_UV ||
          t == LR_CHANNEL_COVERAGE) {
        b->Args({depth, c});
      }
    }
  }
}

BENCHMARK(BM_Floor)->Apply(depths_and_channels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Apply(depths_and_channels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderToolHost)
    ->Apply(tool_host_channels)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouch)->Apply(depths)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumenrake::sim

BENCHMARK_MAIN();

// How long `lumenrake view` takes to answer a control change on a
// 3840 x 2160 frame: from the request that moves the white point to the
// last byte of the new image, over loopback as the page asks it (POST
// /api/control, then GET /api/image), for depth and for the unclamped
// colour; and the parts of that time in the session: the effect's render
// with the display conversion, and the conversion alone.
//
//   build/release/bench/view_answer_bench
//
// The frame is the demo scene's depth pass, held in memory (the file
// path differs only in loading a frame, which a control change does not).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "lumenrake_host.h"
#include "picture/demo_scene.h"
#include "session/effect_settings.h"
#include "sim/module.h"
#include "view/view_image.h"
#include "view/view_server.h"
#include "view/view_session.h"

namespace lumenrake::cli {
namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

const EffectModule& module() {
  static const EffectModule m(sim::Module::default_path());
  return m;
}

ViewSource scene_source() {
  static const auto scene = std::make_shared<const PassImage>(
      make_demo_scene(kWidth, kHeight, core_count()));
  ViewSource source;
  source.label = "demo scene";
  source.scene = scene;
  source.frames = {{0, source.label, ""}};
  return source;
}

// The server on a free port over a session showing the channel of popup
// value `popup`, with the auto range set.
struct Served {
  explicit Served(int popup)
      : session(module(), scene_source()),
        server(session, ViewAssets::load(find_view_assets()), kToken) {
    session.set_control(LR_PARAM_CHANNEL, popup);
    session.auto_range();
    port = server.bind(0);
    thread = std::thread([this] { server.run(); });
  }
  ~Served() {
    server.stop();
    thread.join();
  }
  ViewSession session;
  ViewServer server;
  int port = 0;
  std::thread thread;
};

void BM_ControlChangeToLastByte(benchmark::State& state) {
  Served served(static_cast<int>(state.range(0)));
  httplib::Client client("127.0.0.1", served.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers auth{{"X-Lumenrake-Token", kToken}};
  int step = 0;
  std::size_t bytes = 0;
  double change_s = 0, image_s = 0;
  for (auto _ : state) {
    const std::string change =
        "/api/control?index=" + std::to_string(LR_PARAM_WHITE_POINT) +
        "&value=" + std::to_string(20 + step++ % 10);
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result changed = client.Post(change.c_str(), auth, "", "");
    const auto between = std::chrono::steady_clock::now();
    const httplib::Result image = client.Get("/api/image", auth);
    change_s += std::chrono::duration<double>(between - start).count();
    image_s += std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                             between)
                   .count();
    if (!changed || changed->status != 200 || !image || image->status != 200) {
      state.SkipWithError("the viewer did not answer");
      break;
    }
    bytes = image->body.size();
    benchmark::DoNotOptimize(image->body.data());
  }
  state.counters["image_MB"] = double(bytes) / 1e6;
  // The two requests' shares, in ms per change.
  const double n = double(state.iterations());
  state.counters["change_ms"] = n > 0 ? 1e3 * change_s / n : 0;
  state.counters["image_ms"] = n > 0 ? 1e3 * image_s / n : 0;
}
// Depth renders grey (one byte per pixel), the unclamped colour in colour
// (four).
BENCHMARK(BM_ControlChangeToLastByte)
    ->Arg(LR_POPUP_DEPTH)
    ->Arg(LR_POPUP_UNCLAMPED)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_SessionRenderAndConvert(benchmark::State& state) {
  ViewSession session(module(), scene_source());
  session.auto_range();
  int step = 0;
  double change_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    session.set_control(LR_PARAM_WHITE_POINT, 20 + step++ % 10);
    change_s +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    benchmark::DoNotOptimize(session.image().pixels.data());
  }
  const double n = double(state.iterations());
  state.counters["change_ms"] = n > 0 ? 1e3 * change_s / n : 0;
}
BENCHMARK(BM_SessionRenderAndConvert)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_DisplayConversion(benchmark::State& state) {
  RenderedImage rendered;
  rendered.allocate(kWidth, kHeight, 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(display_image(rendered).pixels.data());
  }
}
BENCHMARK(BM_DisplayConversion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
}  // namespace lumenrake::cli

BENCHMARK_MAIN();

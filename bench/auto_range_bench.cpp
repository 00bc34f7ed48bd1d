// What the auto range costs on a 3840 x 2160 depth pass: the values that
// count are copied and the two percentiles selected from them (0.1% at
// each end), against the exact smallest and largest in one pass. A fifth
// of the frame is sky at 1e10, which is left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "passes/auto_range.h"

namespace {

using namespace lumenrake::cli;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

const std::vector<float>& depth_pass() {
  static const std::vector<float> values = [] {
    std::vector<float> v(static_cast<std::size_t>(kWidth) * kHeight);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const float jitter = float(noise >> 8) / float(1u << 24);
        v[static_cast<std::size_t>(y) * kWidth + x] =
            y < kHeight / 5 ? 1e10f : 5.0f + 26.0f * x / kWidth + jitter;
      }
    }
    return v;
  }();
  return values;
}

void BM_AutoRange(benchmark::State& state) {
  const std::vector<float>& values = depth_pass();
  const double clip = static_cast<double>(state.range(0)) / 10.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(auto_range(values, clip, RangeValues::kDepth));
  }
  // Seconds per 1e9 pixels: nanoseconds per pixel.
  state.counters["ns/pixel"] =
      benchmark::Counter(double(values.size()) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}
// The argument is the share left out at each end in tenths of a percent.
BENCHMARK(BM_AutoRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Renders through the render command and the smart pair at every depth,
// with parameter changes in between, over a project, chunks, parameter
// values, worlds and host failures decoded from the input. Every command
// must leave the host's pairing and guard checks clean and the input
// layer's pixels as they were.

#include "scene.h"
#include "sim/render_commands.h"

using namespace lumenrake;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::module();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz::SceneDecoder scene(data, size);
  sim::Host host(fuzz::module());
  scene.project(host);
  scene.translations(host);
  if (!scene.apply_effect(host)) return 0;

  const int commands = scene.small_int(1, 4);
  for (int i = 0; i < commands; ++i) {
    const int what = scene.small_int(0, 3);
    if (what == 3) {
      host.user_changed_param();
      fuzz::require_clean(host, "user-changed-parameter");
      continue;
    }
    std::int16_t bit_depth = 8;
    int depth = 8;
    if (what == 0) {
      depth = scene.in().ConsumeBool() ? 16 : 8;
    } else {
      const std::int16_t depths[] = {8, 16, 32, 0, -32};
      const std::size_t pick =
          scene.in().ConsumeIntegralInRange<std::size_t>(0, std::size(depths));
      bit_depth = pick < std::size(depths)
                      ? depths[pick]
                      : scene.in().ConsumeIntegral<std::int16_t>();
      depth = bit_depth == 16 || bit_depth == 32 ? bit_depth : 8;
    }
    sim::PixelWorld& output = scene.world(host, depth, "output");
    sim::PixelWorld& input = scene.world(host, depth, "input layer");
    const std::vector<std::uint8_t> before = fuzz::pixel_bytes(input);
    sim::RenderOptions options;
    options.output = &output;
    options.input = &input;
    if (what == 0) {
      sim::send_render(host, depth, options);
      fuzz::require_clean(host, "render command");
    } else {
      const lr_err pre = sim::send_smart_pre_render(host).code;
      fuzz::require_clean(host, "smart pre-render");
      // A host goes on to smart render only after a pre-render that worked.
      if (what == 1 && pre == LR_ERR_NONE) {
        sim::send_smart_render(host, bit_depth, options);
        fuzz::require_clean(host, "smart render");
      }
    }
    if (fuzz::pixel_bytes(input) != before) {
      std::fprintf(stderr, "the input layer's pixels were written\n");
      std::abort();
    }
    host.release_world(output);
    host.release_world(input);
  }
  host.faults().discard();
  host.finish();
  fuzz::require_clean(host, "the session");
  return 0;
}

// Clicks into composition and layer windows (and sends other events) over
// a project, chunks, pointer positions, views, downsample fractions,
// translated texts and host failures decoded from the input. Every event
// must leave the host's pairing checks clean and the event record written
// only where the readout clears it.

#include "scene.h"
#include "sim/events.h"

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
  scene.view(host);
  scene.translations(host);
  if (!scene.apply_effect(host)) return 0;

  const int events = scene.small_int(1, 4);
  for (int i = 0; i < events; ++i) {
    const std::int32_t type = scene.in().ConsumeIntegralInRange(0, 7) != 0
                                  ? LR_EVENT_CLICK
                                  : scene.edgy_int(0, 4);
    const std::uint32_t kind = scene.in().ConsumeIntegralInRange(0, 7) != 0
                                   ? std::uint32_t(scene.small_int(0, 1))
                                   : std::uint32_t(scene.edgy_int(-1, 3));
    sim::EventRecord event(type, kind, scene.edgy_int(-4, 30),
                           scene.edgy_int(-4, 30));
    switch (scene.small_int(0, 15)) {
      case 0:
        event.set_null_context();
        break;
      case 1:
        event.set_null_window();
        break;
      default:
        break;
    }
    sim::send_event(host, event);
    fuzz::require_clean(host, "the event command");
  }
  host.faults().discard();
  host.finish();
  fuzz::require_clean(host, "the session");
  return 0;
}

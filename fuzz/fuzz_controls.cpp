// A session of lifecycle and parameter commands in an order decoded from
// the input: registration, global setup and setdown, about, parameter
// setup and both parameter-change commands, over translated texts, source
// items, projects and host failures armed at any point. Every command must
// leave the host's pairing checks clean.

#include "scene.h"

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
  host.project().get_project_code = scene.in().ConsumeIntegralInRange(0, 7)
                                        ? LR_ERR_NONE
                                        : scene.edgy_int(-1, 600);
  host.project().get_project_depth_code =
      scene.in().ConsumeIntegralInRange(0, 7) ? LR_ERR_NONE
                                              : scene.edgy_int(-1, 600);

  const int commands = scene.small_int(1, 8);
  for (int i = 0; i < commands; ++i) {
    if (scene.in().ConsumeIntegralInRange(0, 3) == 0) scene.faults(host);
    switch (scene.small_int(0, 7)) {
      case 0:
        host.register_effect();
        fuzz::require_clean(host, "registration");
        break;
      case 1:
        // Once until setdown, as a host sends it.
        if (host.out().global_data == nullptr) {
          host.global_setup();
          fuzz::require_clean(host, "global setup");
        }
        break;
      case 2:
        host.about();
        fuzz::require_clean(host, "about");
        break;
      case 3:
        // Declared once: a host sends parameter setup once per effect.
        if (host.param_count() == 1) {
          host.params_setup();
          fuzz::require_clean(host, "parameter setup");
        }
        break;
      case 4:
      case 5:
        // A host sends these only to an effect whose parameters it holds.
        if (host.param_count() != LR_PARAM_COUNT) break;
        scene.parameters(host);
        if (scene.in().ConsumeBool()) {
          host.user_changed_param();
        } else {
          host.update_params_ui();
        }
        fuzz::require_clean(host, "a parameter change");
        break;
      case 6:
        host.global_setdown();
        fuzz::require_clean(host, "global setdown");
        break;
      default: {
        // Any other selector, with no record for its sixth argument. Those
        // that read the parameter list are left to the cases above.
        const std::uint32_t selector = std::uint32_t(scene.edgy_int(0, 30));
        if (selector == LR_CMD_GLOBAL_SETUP ||
            selector == LR_CMD_PARAMS_SETUP ||
            selector == LR_CMD_USER_CHANGED_PARAM ||
            selector == LR_CMD_UPDATE_PARAMS_UI) {
          break;
        }
        host.send(selector);
        fuzz::require_clean(host, "another selector");
        break;
      }
    }
  }
  host.faults().discard();
  host.finish();
  fuzz::require_clean(host, "the session");
  return 0;
}

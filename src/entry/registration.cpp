/*
 * Hands the host one record per effect through its callback, passing context back unchanged. The
 * list is built anew on each call, and the first non-zero code ends the loop and becomes the
 * result. Exceptions are turned into codes before they can reach the C caller.
 */
#include <new>
#include <string>
#include <vector>

#include "lumenrake_host.h"

namespace lumenrake {
namespace {

struct EffectRecord {
  std::string name_key;
  std::string match_name;
  std::string category_key;
  std::string entry_point;
  std::int32_t registration_number;
};

// The interface version the effect is written for; the host's to interpret.
constexpr std::int32_t kInterfaceVersion = 13;
constexpr std::int32_t kInterfaceSubversion = 21;

std::vector<EffectRecord> registration_list() {
  return {{"$$$/Quor/Effect/Name/Lumenrake=Lumenrake", "VRQN LUMENRAKE",
           "$$$/Halvane/FiltersAndEffects/Category/Plyform=Plyform",
           "FilterMain", 1}};
}

}  // namespace
}  // namespace lumenrake

extern "C" LR_EXPORT lr_err
PluginDataEntryFunction(void* context, lr_register_effect_fn callback) {
  using namespace lumenrake;
  // Building the list allocates strings and a vector, so it has to happen inside the try block.
  try {
    lr_err result = LR_ERR_NONE;
    // The range-for keeps the temporary vector alive until the loop ends, so the c_str() pointers
    // stay valid during the callback.
    for (const EffectRecord& r : registration_list()) {
      if (result != LR_ERR_NONE) break;
      result = callback(context, r.name_key.c_str(), r.match_name.c_str(),
                        r.category_key.c_str(), r.entry_point.c_str(),
                        LR_KIND_EFFECT, kInterfaceVersion, kInterfaceSubversion,
                        r.registration_number);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return LR_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return LR_ERR_INTERNAL;
  }
}

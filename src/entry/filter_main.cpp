/*
 * Takes a host command, routes it by selector to the handler that serves it, and returns that
 * handler's code. FilterMain wraps dispatch in a try block, so a handler may throw and the host
 * still receives a plain error code. Which of params, output and extra are used depends on the
 * selector.
 */
#include <new>

#include "core/suite_holder.h"
#include "entry/lifecycle_commands.h"
#include "info/info_commands.h"
#include "params/param_commands.h"
#include "render/render_commands.h"

namespace lumenrake {
namespace {

lr_err dispatch(std::uint32_t selector, lr_in_data* in, lr_out_data* out,
                lr_param_list params, lr_world* output, void* extra) {
  switch (selector) {
    case LR_CMD_ABOUT:
      return about(in, out);
    case LR_CMD_GLOBAL_SETUP:
      return global_setup(in, out);
    case LR_CMD_GLOBAL_SETDOWN:
      return global_setdown(in, out);
    case LR_CMD_PARAMS_SETUP:
      return params_setup(in, out, params);
    case LR_CMD_RENDER:
      return render_command(in, out, params, output);
    case LR_CMD_USER_CHANGED_PARAM:
    case LR_CMD_UPDATE_PARAMS_UI: {
      // Thrown through: when the handler throws, the flag is not set.
      lr_err err = params_changed(in, out, params);
      // Set even when params_changed returned an error code; only an exception skips this line.
      out->out_flags |= LR_OUT_FLAG_PARAM_CHANGED;
      return err;
    }
    case LR_CMD_EVENT:
      // extra is untyped, so each cast holds only under the selector whose record the host passed.
      return event_filter(in, out, params, output,
                          static_cast<lr_event_extra*>(extra));
    case LR_CMD_SMART_PRE_RENDER:
      return smart_pre_render(in, static_cast<lr_pre_render_extra*>(extra));
    case LR_CMD_SMART_RENDER:
      return smart_render(in, out, static_cast<lr_smart_render_extra*>(extra));
    default:
      return LR_ERR_NONE;
  }
}

}  // namespace
}  // namespace lumenrake

// No exception crosses into the host: each becomes a code.
extern "C" LR_EXPORT lr_err FilterMain(uint32_t selector, lr_in_data* in,
                                       lr_out_data* out, lr_param_list params,
                                       lr_world* output, void* extra) {
  try {
    return lumenrake::dispatch(selector, in, out, params, output, extra);
  } catch (const lumenrake::SuiteUnavailable& e) {
    // This is LR_ERR_SUITE_MISSING (13) unless the thrower set another code.
    return e.code;
  } catch (const std::bad_alloc&) {
    return LR_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return LR_ERR_INTERNAL;
  }
}

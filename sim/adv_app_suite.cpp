#include <cstring>

#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/info_panel.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// A readout line is a buffer of LR_READOUT_LINE_SIZE bytes; the host reads
// no further than that, and a line without its terminating zero inside it
// is the effect's fault.
std::string read_line(Host& host, const char* line, const char* which) {
  if (line == nullptr) {
    host.violation(std::string("info_draw_text with a null ") + which);
    return {};
  }
  std::size_t n = strnlen(line, LR_READOUT_LINE_SIZE);
  if (n == LR_READOUT_LINE_SIZE) {
    host.violation(std::string("info_draw_text: ") + which +
                   " not terminated within its " +
                   std::to_string(LR_READOUT_LINE_SIZE) + " bytes");
  }
  return std::string(line, n);
}

extern "C" lr_err sim_info_draw_text(const char* line1, const char* line2) {
  Host& host = Host::current_or_die("info_draw_text");
  std::string first = read_line(host, line1, "first line");
  std::string second = read_line(host, line2, "second line");
  CallOutcome c =
      host.enter(call::kInfoDrawText,
                 ledger_args("\"" + first + "\"", "\"" + second + "\""));
  // A failing host shows nothing: the panel stays as it was.
  if (c.fail_now() || c.null_out()) return c.code;
  InfoPanel& panel = info_panel(host);
  panel.line1 = first;
  panel.line2 = second;
  panel.shown.emplace_back(std::move(first), std::move(second));
  return c.code;
}

void sim_adv_app_reserved() {
  Host& host = Host::current_or_die("an Adv App suite operation");
  host.violation("the effect called an Adv App suite operation it never uses");
}

const lr_adv_app_suite kAdvAppSuite = {
    &sim_adv_app_reserved, &sim_adv_app_reserved, &sim_adv_app_reserved,
    &sim_adv_app_reserved, &sim_adv_app_reserved, &sim_adv_app_reserved,
    &sim_info_draw_text};

}  // namespace

InfoPanel& info_panel(Host& host) {
  return host.state<InfoPanel>();
}

void install_adv_app_suite(Host& host) {
  host.suites().add(LR_ADV_APP_SUITE, LR_ADV_APP_SUITE_VERSION, &kAdvAppSuite);
}

}  // namespace lumenrake::sim

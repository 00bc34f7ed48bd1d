/*
 * Builds the record sent with the event command, serves the two point conversions it offers, and
 * checks what the effect wrote. The constructor marks the fields to be cleared and sets the
 * callbacks. send_event then adds the callback context, takes a snapshot, runs the command and
 * compares the record with the snapshot outside those fields. Changes a test makes through extra()
 * or window() must come before send_event, or they count as the effect's own.
 */
#include "sim/events.h"
#include "sim/call_names.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace lumenrake::sim {
namespace {

// Marks for the fields the readout clears, so that clearing shows.
constexpr std::uintptr_t kWordMark = 0xC1C1C1C1u;
constexpr std::uint8_t kByteMark = 0xC1;
constexpr std::uint32_t kOutFlagsMark = 0xC1C1C1C1u;

std::string fixed_text(const lr_fixed_point* point) {
  // The callbacks log the point before they refuse a null one, so null needs a text of its own.
  if (point == nullptr) return "(null)";
  return ledger_args(point->x, point->y);
}

// The host whose command runs, checked against the callback context that
// the event record carries.
Host& event_host(void* refcon, const char* op) {
  Host& host = Host::current_or_die(op);
  // A foreign context is only recorded; the call goes on with the running host and never follows
  // the pointer it was given.
  if (refcon != &host) {
    host.violation(std::string(op) + " with a foreign callback context");
  }
  return host;
}

bool window_known(Host& host, lr_context_handle context, const char* op) {
  // The handle is a pointer to a pointer, so either level can be null; set_null_context and
  // set_null_window produce the two cases.
  if (context == nullptr || *context == nullptr) {
    host.violation(std::string(op) + " with a context handle of no window");
    return false;
  }
  return true;
}

extern "C" lr_err sim_window_to_source(void* refcon, lr_context_handle context,
                                       lr_fixed_point* point) {
  Host& host = event_host(refcon, "window_to_source");
  CallOutcome c = host.enter(call::kWindowToSource, fixed_text(point));
  if (point == nullptr) {
    host.violation("window_to_source with no point");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // The point keeps its old coordinates on this path.
  if (c.fail_now() || c.null_out()) return c.code;
  if (!window_known(host, context, "window_to_source")) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  const View& view = host.project().view;
  if (view.zoom == 0) {
    host.violation("window_to_source with a view zoom of 0");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // Takes off the offset first, then the zoom: window x 110 with offset 10 and zoom 2 gives source
  // x 50.
  point->x = to_fixed((from_fixed(point->x) - view.offset_x) / view.zoom);
  point->y = to_fixed((from_fixed(point->y) - view.offset_y) / view.zoom);
  return c.code;
}

extern "C" lr_err sim_comp_to_layer(void* refcon, lr_context_handle context,
                                    int32_t time, uint32_t time_scale,
                                    lr_fixed_point* point) {
  Host& host = event_host(refcon, "comp_to_layer");
  CallOutcome c = host.enter(call::kCompToLayer,
                             "t=" + std::to_string(time) +
                                 " scale=" + std::to_string(time_scale) + " " +
                                 fixed_text(point));
  if (point == nullptr) {
    host.violation("comp_to_layer with no point");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (c.fail_now() || c.null_out()) return c.code;
  if (!window_known(host, context, "comp_to_layer")) {
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  const Project& project = host.project();
  // A wrong scale is only recorded; `time` is then used as given, without rescaling.
  if (time_scale != project.time_scale) {
    host.violation("comp_to_layer at time scale " + std::to_string(time_scale) +
                   ", the project's is " + std::to_string(project.time_scale));
  }
  const CompPlacement& at = project.layer_position_for(time);
  // With the layer at x 120, composition x 300 becomes layer x 180.
  point->x = to_fixed(from_fixed(point->x) - at.x);
  point->y = to_fixed(from_fixed(point->y) - at.y);
  return c.code;
}

// The slots of the event callbacks that the effect never calls.
void sim_event_reserved() {
  Host& host = Host::current_or_die("an event callback");
  host.violation("the effect called an event callback it never uses");
}

}  // namespace

std::int32_t to_fixed(double value) {
  double v = std::round(value * 65536.0);
  // Limits are tested before the cast, as converting an out-of-range double is undefined. 1.5
  // gives 98304, while 40000 exceeds the range and gives INT32_MAX. The negated test is also true
  // for NaN.
  if (!(v >= -2147483648.0)) return INT32_MIN;  // NaN too
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

double from_fixed(std::int32_t value) {
  return double(value) / 65536.0;
}

EventRecord::EventRecord(std::int32_t event_type, std::uint32_t window_kind,
                         std::int32_t x, std::int32_t y) {
  window_.id = 1;
  window_.window_kind = window_kind;
  // The context leads to a pointer inside this object, so a bytewise copy of the record would
  // still lead to this one's window.
  extra_.context = &window_ptr_;
  extra_.event_type = event_type;
  extra_.u.click.when = 1;
  extra_.u.click.x = x;
  extra_.u.click.y = y;
  extra_.u.click.num_clicks = 1;
  for (auto& word : extra_.u.click.continue_refcon) word = kWordMark;
  extra_.u.click.send_drag = kByteMark;
  extra_.out_flags = kOutFlagsMark;
  extra_.callbacks.reserved_1 = &sim_event_reserved;
  extra_.callbacks.reserved_3 = &sim_event_reserved;
  extra_.callbacks.reserved_4 = &sim_event_reserved;
  extra_.callbacks.reserved_5 = &sim_event_reserved;
  extra_.callbacks.comp_to_layer = &sim_comp_to_layer;
  extra_.callbacks.window_to_source = &sim_window_to_source;
  seal();
}

void EventRecord::seal() {
  // Copies bytes instead of assigning, since assignment need not carry over padding, which memcmp
  // compares.
  std::memcpy(&made_, &extra_, sizeof extra_);
}

bool EventRecord::cleared() const {
  for (auto word : extra_.u.click.continue_refcon) {
    if (word != 0) return false;
  }
  return extra_.u.click.send_drag == 0 && extra_.out_flags == 0;
}

bool EventRecord::untouched() const {
  return std::memcmp(&made_, &extra_, sizeof extra_) == 0;
}

bool EventRecord::same_outside_cleared() const {
  // The bytes of the record with the cleared fields taken out.
  struct Span {
    std::size_t begin, end;
  };
  const std::size_t words =
      offsetof(lr_event_extra, u) + offsetof(lr_click_event, continue_refcon);
  const std::size_t drag =
      offsetof(lr_event_extra, u) + offsetof(lr_click_event, send_drag);
  const std::size_t flags = offsetof(lr_event_extra, out_flags);
  // The first gap runs from the start of the words through the byte, the second covers the out
  // flags. A field placed between the words and the byte would go unchecked.
  const Span spans[] = {
      {0, words},
      {drag + 1, flags},
      {flags + sizeof(std::uint32_t), sizeof(lr_event_extra)}};
  const auto* a = reinterpret_cast<const unsigned char*>(&made_);
  const auto* b = reinterpret_cast<const unsigned char*>(&extra_);
  for (const Span& s : spans) {
    if (std::memcmp(a + s.begin, b + s.begin, s.end - s.begin) != 0) {
      return false;
    }
  }
  // The window record lies outside the snapshot; its kind is compared separately.
  return window_.window_kind == made_window_kind_;
}

lr_err send_event(Host& host, EventRecord& event, lr_world* output) {
  // Set before the seal, or the comparison would blame the effect for the new context.
  event.extra_.callbacks.refcon = &host;
  event.seal();
  event.made_window_kind_ = event.window_.window_kind;
  lr_err err = host.send(LR_CMD_EVENT, output, &event.extra_);
  if (!event.same_outside_cleared()) {
    host.violation(
        "the effect wrote into the event record beyond the click data words, "
        "byte and out flags");
  }
  // The command's own result is returned even when a violation was recorded.
  return err;
}

lr_err click(Host& host, std::int32_t x, std::int32_t y) {
  return click(host, x, y, host.project().window_kind);
}

lr_err click(Host& host, std::int32_t x, std::int32_t y,
             std::uint32_t window_kind) {
  EventRecord event(EventRecord::kClick, window_kind, x, y);
  return send_event(host, event);
}

}  // namespace lumenrake::sim

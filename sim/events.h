#pragma once

#include <cstdint>

#include "lumenrake_host.h"
#include "sim/host.h"

namespace lumenrake::sim {

// An event record as the host hands it over with the event command (the
// sixth argument of FilterMain), with the host's record of the window the
// event happened in. The event callbacks convert points through the
// project's view (window to source) and the layer's place in the
// composition at a time (composition to layer), in 16.16 fixed point.
//
// The words the readout clears (the click data's four words and byte, the
// event out flags) start non-zero, so a test sees whether they were
// cleared; every other byte is compared with what the host made after the
// command, and a change is a violation.
class EventRecord {
 public:
  EventRecord(std::int32_t event_type, std::uint32_t window_kind,
              std::int32_t x = 0, std::int32_t y = 0);
  EventRecord(const EventRecord&) = delete;
  EventRecord& operator=(const EventRecord&) = delete;

  // A click at window pixel (x, y).
  static constexpr std::int32_t kClick = LR_EVENT_CLICK;

  lr_event_extra& extra() { return extra_; }
  const lr_event_extra& extra() const { return extra_; }
  lr_window_context& window() { return window_; }
  // A context handle leading nowhere (null), or to a null window record.
  void set_null_context() { extra_.context = nullptr; }
  void set_null_window() { window_ptr_ = nullptr; }

  // The click data's four words and byte and the event out flags are zero.
  bool cleared() const;
  // No byte differs from what the host handed over.
  bool untouched() const;

 private:
  friend lr_err send_event(Host& host, EventRecord& event, lr_world* output);
  void seal();  // takes the picture the checks compare with
  bool same_outside_cleared() const;

  lr_window_context window_{};
  lr_window_context* window_ptr_ = &window_;
  lr_event_extra extra_{};
  lr_event_extra made_{};
  std::uint32_t made_window_kind_ = 0;
};

// Sends the event command with `event` as its record: fills in the event
// callbacks, calls FilterMain, and checks that the effect wrote nothing but
// the fields it clears.
lr_err send_event(Host& host, EventRecord& event, lr_world* output = nullptr);

// A click at window pixel (x, y) in a window of `window_kind` (default: the
// project's window kind).
lr_err click(Host& host, std::int32_t x, std::int32_t y);
lr_err click(Host& host, std::int32_t x, std::int32_t y,
             std::uint32_t window_kind);

// The 16.16 value of a coordinate, rounded to the nearest and saturated to
// the range of a signed 32-bit integer; and back.
std::int32_t to_fixed(double value);
double from_fixed(std::int32_t value);

}  // namespace lumenrake::sim

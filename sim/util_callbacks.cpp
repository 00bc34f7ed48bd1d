/*
 * Implements the utility callbacks an effect calls through one table: filling worlds, making and
 * disposing handles, absolute value, and writing text. Apart from the unrecorded absolute value,
 * each callback finds its host, records the call through enter, and lets the outcome stop it
 * before it does its work. Misuse is reported as a violation on the host, and the callback then
 * returns without touching the bad argument or cuts the text to fit. Handles and the message
 * buffer live in the host's state, so the callbacks share them.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/call_names.h"
#include "sim/host_state.h"

namespace lumenrake::sim {
namespace {

// Larger handles than this are refused as a host out of memory would.
constexpr std::uint64_t kMaxHandleBytes = std::uint64_t(1) << 30;

// Carries an 8-bit colour to the range of the world's depth, alpha first. A null colour needs no
// depth, since zero is the same in each.
Components fill_components(const lr_pixel8* color, int depth) {
  if (color == nullptr) return {};  // no colour: transparent black
  auto carry = [depth](std::uint8_t v) -> double {
    switch (depth) {
      case 8:
        return v;
      case 16:
        // The product is at most 255 * 32768, which fits 32 bits. The division drops the fraction:
        // 128 gives 4194304 / 255 = 16448, and 255 gives exactly 32768.
        return double(std::uint32_t(v) * 32768u / 255u);  // integer division
      default:
        return double(float(v) / 255.0f);
    }
  };
  return {carry(color->alpha), carry(color->red), carry(color->green),
          carry(color->blue)};
}

extern "C" lr_err sim_fill(lr_effect_ref ref, const lr_pixel8* color,
                           const lr_rect* rect, lr_world* world) {
  Host& host = Host::from_ref(ref);
  std::string args = color == nullptr
                         ? std::string("none")
                         : ledger_args(int(color->alpha), int(color->red),
                                       int(color->green), int(color->blue));
  if (rect != nullptr) {
    args.append(" ").append(
        ledger_args(rect->left, rect->top, rect->right, rect->bottom));
  }
  CallOutcome c = host.enter(call::kFill, std::move(args));
  if (c.fail_now()) return c.code;
  PixelWorld* w = host.find_world(world);
  if (w == nullptr) {
    host.violation("fill of a world the host did not allocate");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // A null rectangle fills the whole world: one of 100 by 50 gives 0, 0, 100, 50.
  lr_rect r = rect != nullptr ? *rect : lr_rect{0, 0, w->width(), w->height()};
  // Clipped to the world.
  w->fill_rect(r.left, r.top, r.right, r.bottom,
               fill_components(color, w->depth()));
  return c.code;
}

extern "C" lr_handle sim_new_handle(uint64_t size) {
  Host& host = Host::current_or_die("new handle");
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kNewHandle, ledger_args(size));
  if (c.fail_now() || c.null_out() || size > kMaxHandleBytes) return nullptr;
  HandleEntry e;
  e.memory = std::make_unique<GuardedBuffer>(
      std::size_t(size), "handle #" + std::to_string(s.handles.size() + 1) +
                             " (" + std::to_string(size) + " bytes)");
  // The handle is the address of this heap cell, and the cell holds the data pointer. Moving the
  // entry into the map moves only the owning pointers, so the handle stays valid. It has to be
  // read from the entry before that move.
  e.cell = std::make_unique<void*>(e.memory->data());
  lr_handle h = e.cell.get();
  s.handles.emplace(h, std::move(e));
  return h;
}

extern "C" void sim_dispose_handle(lr_handle handle) {
  Host& host = Host::current_or_die("dispose handle");
  Host::State& s = host.state_internal();
  host.enter(call::kDisposeHandle);
  auto it = s.handles.find(handle);
  if (it == s.handles.end()) {
    host.violation(handle == nullptr
                       ? "dispose_handle of a null handle"
                       : "dispose_handle of a handle the host never made");
    return;
  }
  if (it->second.disposed) {
    host.violation("handle " + it->second.memory->label() + " freed twice");
    return;
  }
  // The cell stays so that a second dispose is recognised.
  it->second.disposed = true;
  // The entry stays in the map too, so its label is still there to name in a later report.
  it->second.memory->retire();
}

extern "C" double sim_absolute(double value) {
  Host& host = Host::current_or_die("absolute");
  CallOutcome c = host.enter(call::kAbsolute);
  // The callback has no separate error result, so the code itself comes back as the value.
  if (c.fail_now() || c.null_out()) return double(c.code);
  return std::fabs(value);
}

// The tool's absolute value, as a production host answers it: no ledger
// entry, no fault plan and no lookup of the current host, which alone
// doubled the cost of a texture render.
extern "C" double sim_absolute_unrecorded(double value) {
  return std::fabs(value);
}

// Formats in two passes, the first only measuring. Each pass uses up its argument list, hence the
// copy. For a five-character text n is 5, and the second pass is given 6 bytes to make room for
// the terminator. A formatting error and an empty result both give an empty string.
std::string vformat(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return {};
  std::string text(std::size_t(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
extern "C" int32_t sim_format(char* dest, const char* format, ...) {
  Host& host = Host::current_or_die("format");
  Host::State& s = host.state_internal();
  if (format == nullptr) {
    host.enter(call::kFormat, "(null)");
    host.violation("format with a null format");
    return 0;
  }
  va_list args;
  va_start(args, format);
  // Formatted before enter because the ledger entry quotes the finished text. The arguments are
  // therefore read even when the call is then made to fail.
  std::string text = vformat(format, args);
  va_end(args);
  CallOutcome c = host.enter(call::kFormat, "\"" + text + "\"");
  if (c.fail_now() || c.null_out()) return c.code;
  if (dest != s.out.message) {
    host.violation("format into a destination the host does not know");
    return 0;
  }
  const std::size_t capacity = sizeof s.out.message;
  // A text as long as the capacity is already too long, since the terminator takes a byte. It is
  // reported and then cut, so the write stays inside the buffer.
  if (text.size() >= capacity) {
    host.violation("format of " + std::to_string(text.size()) +
                   " bytes overran the message buffer");
  }
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  // The full length is returned, even when the copy was cut.
  return int32_t(text.size());
}
#pragma GCC diagnostic pop

extern "C" int32_t sim_copy(char* dest, const char* text) {
  Host& host = Host::current_or_die("copy");
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(
      call::kCopy,
      std::string("\"").append(text != nullptr ? text : "(null)").append("\""));
  if (c.fail_now() || c.null_out()) return c.code;
  if (dest == nullptr || text == nullptr) {
    host.violation("copy with a null destination or text");
    return 0;
  }
  // The message buffer is the one destination the host knows; any other is
  // taken to be the name field of a parameter record being built.
  const bool message = dest == s.out.message;
  const std::size_t capacity =
      message ? sizeof s.out.message : std::size_t(LR_PARAM_NAME_SIZE);
  std::size_t length = std::strlen(text);
  if (length >= capacity) {
    host.violation("copy of " + std::to_string(length) + " bytes overran " +
                   (message ? "the message buffer" : "a parameter name field"));
  }
  // One byte is kept for the terminator, so an overlong text is cut to capacity - 1 bytes after
  // being reported.
  std::size_t n = std::min(length, capacity - 1);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
  return c.code;
}

const lr_util_callbacks kUtilCallbacks = [] {
  lr_util_callbacks u{};
  u.fill = &sim_fill;
  u.new_handle = &sim_new_handle;
  u.dispose_handle = &sim_dispose_handle;
  u.absolute = &sim_absolute;
  u.format = &sim_format;
  u.copy = &sim_copy;
  return u;
}();

// Must stay below kUtilCallbacks, which it copies: objects at namespace scope in one source file
// are initialised in the order of their definitions. Only the absolute value differs.
const lr_util_callbacks kUnrecordedMathCallbacks = [] {
  lr_util_callbacks u = kUtilCallbacks;
  u.absolute = &sim_absolute_unrecorded;
  return u;
}();

}  // namespace

const lr_util_callbacks* util_callbacks(const HostOptions& options) {
  return options.record_math_calls ? &kUtilCallbacks
                                   : &kUnrecordedMathCallbacks;
}

}  // namespace lumenrake::sim

#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumenrake {

// Length of the longest prefix of `text` that holds at most `max_bytes`
// bytes and does not end inside a UTF-8 sequence.
std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes);

// `text` with every '%' doubled, so that it reads as a format of no
// conversions that prints `text` unchanged.
std::string escape_percent(std::string_view text);

// printf into a std::string, unbounded.
template <typename... Args>
std::string format_string(const char* format, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string out(std::size_t(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
#pragma GCC diagnostic pop
  return out;
}

// Formats into `dest` of `capacity` bytes (zero-terminated), cutting the
// text at a character boundary when it would not fit. The format must have
// passed the conversion check for `args`.
template <typename... Args>
void format_bounded(char* dest, std::size_t capacity, const char* format,
                    Args... args) {
  if (capacity == 0) return;
  std::string text = format_string(format, args...);
  std::size_t n = utf8_prefix(text, capacity - 1);
  text.copy(dest, n);
  dest[n] = '\0';
}

}  // namespace lumenrake

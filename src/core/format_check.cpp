#include "core/format_check.h"

#include <cstring>

namespace lumenrake {

namespace {

// Skips the digits of a field width or precision; false when they ask for
// more than kMaxFieldWidth characters.
bool skip_field_digits(const char*& p) {
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > kMaxFieldWidth) return false;
  }
  return true;
}

}  // namespace

bool conversions_match(const char* format, const char* expected) {
  const char* p = format;
  const char* want = expected;
  while (*p != '\0') {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    if (!skip_field_digits(p)) return false;
    if (*p == '*') return false;
    if (*p == '.') {
      ++p;
      if (*p == '*') return false;
      if (!skip_field_digits(p)) return false;
    }
    int longs = 0;
    bool other_length = false;
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
      if (*p == 'l') {
        ++longs;
      } else {
        other_length = true;
      }
      ++p;
    }
    char kind = 0;
    switch (*p) {
      case 'd':
      case 'i':
        if (other_length || longs > 1) return false;
        kind = longs == 1 ? 'l' : 'd';
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // "%lf" is a double too; "%Lf" would want a long double.
        if (other_length || longs > 1) return false;
        kind = 'f';
        break;
      default:  // %n, %s, %p, %c, unsigned, or a dangling '%'
        return false;
    }
    ++p;
    if (*want != kind) return false;
    ++want;
  }
  return *want == '\0';
}

}  // namespace lumenrake

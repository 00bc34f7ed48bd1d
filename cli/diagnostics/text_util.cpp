/*
 * Compares, joins and escapes text for messages, and converts byte counts to and from their short
 * written form. The functions share no state. Case is folded one byte at a time through a common
 * helper, which also reads the unit letter of a size.
 */
#include "diagnostics/text_util.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumenrake::cli {

namespace {
char lower(char c) {
  // The cast matters: std::tolower is undefined for a negative char other than EOF, which bytes
  // from 0x80 can be where char is signed.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string joined(std::span<const std::string> parts,
                   std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubling keeps a backslash typed in the text apart from one that starts an escape.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      // Four characters, such as \x1B, and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string byte_size(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at TB, the last unit, however large the value still is.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu bytes",
                  static_cast<unsigned long long>(bytes));
  } else {
    // 1536 becomes 1.5 and prints as "1.5 KB"; from 10 up the decimal is dropped, as in "512 MB".
    std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s",
                  value, kUnits[unit]);
  }
  return text;
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
  // A whole or decimal number ("2G", "1.5G"), without a sign or exponent.
  std::size_t digits = 0;
  bool point = false;
  // A second point or an exponent ends the number and falls into the suffix, which then refuses
  // it: "1e3" leaves "e3".
  while (digits < text.size() &&
         ((text[digits] >= '0' && text[digits] <= '9') ||
          (text[digits] == '.' && !point))) {
    point = point || text[digits] == '.';
    ++digits;
  }
  double number = 0.0;
  const char* end = text.data() + digits;
  auto [rest, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || rest != end || digits == 0) return std::nullopt;
  std::string_view suffix = text.substr(digits);
  // "KB" becomes "K" and a lone "B" becomes empty, which means plain bytes.
  if (!suffix.empty() && (suffix.back() == 'B' || suffix.back() == 'b') &&
      suffix.size() <= 2) {
    suffix.remove_suffix(1);
  }
  int shift = 0;
  if (suffix.size() == 1) {
    switch (lower(suffix[0])) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      case 't':
        shift = 40;
        break;
      default:
        return std::nullopt;
    }
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  // "1.5G" is 1.5 times 2^30, or 1610612736.
  const double bytes = std::ldexp(number, shift);
  // 2^63 keeps the conversion to an integer defined.
  if (!(bytes >= 1.0) || bytes >= std::ldexp(1.0, 63)) return std::nullopt;
  // Drops a fraction of a byte: "1.5" gives 1, while "0.5" was refused above as less than one
  // byte.
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace lumenrake::cli

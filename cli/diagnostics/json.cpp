/*
 * Parses JSON text into Json values and writes such values back as indented text. parse_json
 * checks the size, then a recursive-descent Parser moves one cursor forward through the text and
 * builds containers with the same set() and push() that other code calls. Strings are held to
 * UTF-8 both ways, but the parser refuses bad bytes while the writer replaces them. Bad input
 * throws JsonError; asking a value for the wrong type throws std::logic_error.
 */
#include "diagnostics/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumenrake::cli {

namespace {

// Bounds the parser's recursion, so that deeply nested input ends in a JsonError instead of
// exhausting the stack. The outermost value is at depth 0, and a value at depth 65 is refused.
constexpr int kMaxDepth = 64;

// The length of the UTF-8 sequence at the start of `text`, or 0 when it
// does not start with one (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  // The text must not be empty, as the first byte is read unchecked; both callers test for the end
  // first.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so these leads
  // fall through to the refusal, as continuation bytes do. Each mask keeps the lead's payload
  // bits.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate
  // 0xD800 and F4 90 80 80 to 0x110000.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
      (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  return length;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
      continue;
    }
    // A bad sequence costs one byte, not the rest of the text: FF 41 is written as U+FFFD followed
    // by A.
    const std::size_t length = utf8_length(text.substr(i));
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  out += '"';
}

// JSON has no NaN or infinity, so these become null and do not read back as numbers. For the rest,
// to_chars without a precision gives the shortest text that reads back as the same double, which
// fits in 32 characters.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, ec == std::errc() ? end : text);
}

[[noreturn]] void type_error(const char* wanted) {
  throw std::logic_error(std::string("JSON value is not ") + wanted);
}

// The cursor at_ never passes the end of the text, which substr(at_) relies on, as it throws
// beyond the end. A parse step starts on the first character of its item and leaves at_ just after
// the last. The text is only viewed and must outlive the parser, but parsed strings are copies.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Json document() {
    Json value = parse_value(0);
    skip_space();
    if (at_ < text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("not JSON at byte " + std::to_string(at_) + ": " + what);
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                  text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Needs no end check, since substr gives a shorter view there that does not match. The cursor
  // moves only on a match, so callers can try one word after another. A prefix is enough: in
  // "trueish" it takes "true", and the leftover fails in the caller.
  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json parse_value(int depth) {
    if (depth > kMaxDepth) fail("nested deeper than 64 levels");
    skip_space();
    if (at_ >= text_.size()) fail("the text ends where a value should be");
    const char c = text_[at_];
    if (c == '{') return parse_object(depth);
    if (c == '[') return parse_array(depth);
    if (c == '"') return Json(parse_string());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json();
    if (c == '-' || (c >= '0' && c <= '9')) return Json(parse_number());
    fail("not the start of a value");
  }

  Json parse_object(int depth) {
    ++at_;  // {
    Json out = Json::object();
    skip_space();
    if (take("}")) return out;
    for (;;) {
      skip_space();
      // This also refuses a trailing comma, since a closing brace after it is not a key.
      if (at_ >= text_.size() || text_[at_] != '"') fail("expected a key");
      std::string key = parse_string();
      skip_space();
      if (!take(":")) fail("expected ':'");
      // Checked before set(), which would silently replace the first value.
      if (out.find(key)) fail("the key \"" + key + "\" twice");
      out.set(key, parse_value(depth + 1));
      skip_space();
      if (take("}")) return out;
      if (!take(",")) fail("expected ',' or '}'");
    }
  }

  Json parse_array(int depth) {
    ++at_;  // [
    Json out = Json::array();
    skip_space();
    if (take("]")) return out;
    for (;;) {
      // After a trailing comma this meets the closing bracket and fails, as that starts no value.
      out.push(parse_value(depth + 1));
      skip_space();
      if (take("]")) return out;
      if (!take(",")) fail("expected ',' or ']'");
    }
  }

  unsigned hex4() {
    // The subtraction cannot wrap, because at_ is at most the text's size.
    if (text_.size() - at_ < 4) fail("a \\u escape cut short");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      // Makes room for the next four bits: the digits 2, 0, a, c build up 0x2, 0x20, 0x20A,
      // 0x20AC.
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        fail("a \\u escape with a character that is not hexadecimal");
      }
    }
    return value;
  }

  // Relies on parse_code_point for a valid code point and checks nothing itself. U+00E9 takes the
  // second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string parse_string() {
    ++at_;  // "
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("a string without its closing quote");
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      // Line breaks and tabs must be escaped inside a string. The byte 0x7F is accepted raw,
      // although the writer escapes it.
      if (c < 0x20) fail("a control character in a string");
      if (c == '\\') {
        ++at_;
        parse_escape(out);
        continue;
      }
      const std::size_t length = utf8_length(text_.substr(at_));
      if (length == 0) fail("a string that is not UTF-8");
      out.append(text_.substr(at_, length));
      at_ += length;
    }
  }

  // The escape after a backslash, appended to `out`.
  void parse_escape(std::string& out) {
    if (at_ >= text_.size()) fail("an escape cut short");
    const char e = text_[at_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        append_utf8(out, parse_code_point());
        return;
      default:
        fail("an unknown escape");
    }
  }

  // The code point of a \u escape after its "\u": a surrogate pair takes
  // the second escape too.
  char32_t parse_code_point() {
    char32_t code = hex4();
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!take("\\u")) fail("a lone surrogate in a \\u escape");
      const char32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF)
        fail("a lone surrogate in a \\u escape");
      // Each half carries ten bits: for D83D DE00, 0x3D << 10 is 0xF400, and 0x10000 + 0xF400 +
      // 0x200 gives U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      fail("a lone surrogate in a \\u escape");
    }
    return code;
  }

  double parse_number() {
    // The grammar first (from_chars takes forms JSON does not: "inf",
    // leading zeros, a bare ".5").
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
        ++at_;
      return at_ - from;
    };
    if (text_[at_] == '-') ++at_;
    // Taken after the sign, so that "-01" is refused like "01", while "0", "-0" and "0.5" pass.
    const std::size_t int_start = at_;
    const std::size_t int_digits = digits();
    if (int_digits == 0) fail("a number without digits");
    if (int_digits > 1 && text_[int_start] == '0')
      fail("a number with a leading zero");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) fail("a number without digits after '.'");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) fail("a number without digits in its exponent");
    }
    double value = 0.0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) fail("a number out of range");
    // The end must match too, so that a number is never accepted with part of its text unread.
    if (ec != std::errc() || end != last) fail("a number that does not parse");
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Goes through the float's own shortest text, so that the double prints as briefly: 0.1f widened
// directly would be written as 0.10000000149011612, but through "0.1" it becomes the double 0.1.
// Should to_chars fail, the plain widened value is returned.
double Json::shortest_double(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  double out = static_cast<double>(value);
  if (ec == std::errc()) std::from_chars(text, end, out);
  return out;
}

bool Json::is_scalar() const {
  return !is_array() && !is_object();
}

bool Json::is_null() const {
  return std::holds_alternative<std::nullptr_t>(value_);
}
bool Json::is_bool() const {
  return std::holds_alternative<bool>(value_);
}
bool Json::is_number() const {
  return std::holds_alternative<double>(value_);
}
bool Json::is_string() const {
  return std::holds_alternative<std::string>(value_);
}
bool Json::is_array() const {
  return std::holds_alternative<Array>(value_);
}
bool Json::is_object() const {
  return std::holds_alternative<Object>(value_);
}

bool Json::as_bool() const {
  if (!is_bool()) type_error("a boolean");
  return std::get<bool>(value_);
}
double Json::as_number() const {
  if (!is_number()) type_error("a number");
  return std::get<double>(value_);
}
const std::string& Json::as_string() const {
  if (!is_string()) type_error("a string");
  return std::get<std::string>(value_);
}
const Json::Array& Json::as_array() const {
  if (!is_array()) type_error("an array");
  return std::get<Array>(value_);
}
const Json::Object& Json::as_object() const {
  if (!is_object()) type_error("an object");
  return std::get<Object>(value_);
}

// Returns null both for a missing key and for a value that is not an object, where set() throws.
// The pointer refers to the member inside this object, so adding keys later may invalidate it.
const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [name, value] : std::get<Object>(value_)) {
    if (name == key) return &value;
  }
  return nullptr;
}

// A known key keeps its position and gets the new value; a new one goes to the end, so members are
// written in the order they were first set. Returns this value, so calls can be chained.
Json& Json::set(std::string_view key, Json value) {
  if (!is_object()) type_error("an object");
  for (auto& [name, member] : std::get<Object>(value_)) {
    if (name == key) {
      member = std::move(value);
      return *this;
    }
  }
  std::get<Object>(value_).emplace_back(std::string(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  if (!is_array()) type_error("an array");
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

// `indent` is the indentation of the line the value starts on. The opening bracket follows what
// the caller has already written, so only inner lines and the closing bracket are indented here.
void Json::write(std::string& out, int indent) const {
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::string outer(static_cast<std::size_t>(indent), ' ');
  if (is_null()) {
    out += "null";
  } else if (is_bool()) {
    out += std::get<bool>(value_) ? "true" : "false";
  } else if (is_number()) {
    append_number(out, std::get<double>(value_));
  } else if (is_string()) {
    append_quoted(out, std::get<std::string>(value_));
  } else if (is_array()) {
    const Array& items = std::get<Array>(value_);
    // An array of scalars stays on one line whatever its length; a single nested container, even
    // an empty one, puts each item on its own line.
    bool flat = true;
    for (const Json& item : items) flat = flat && item.is_scalar();
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += flat ? ", " : ",";
      if (!flat) out += "\n" + inner;
      items[i].write(out, indent + 2);
    }
    if (!flat && !items.empty()) out += "\n" + outer;
    out += ']';
  } else {
    const Object& members = std::get<Object>(value_);
    // Unlike arrays, objects also break by size: four scalar members share a line, five get one
    // each.
    bool flat = members.size() <= 4;
    for (const auto& member : members) flat = flat && member.second.is_scalar();
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (flat) {
        if (i) out += ", ";
      } else {
        out += i ? ",\n" : "\n";
        out += inner;
      }
      append_quoted(out, members[i].first);
      out += ": ";
      members[i].second.write(out, indent + 2);
    }
    if (!flat && !members.empty()) out += "\n" + outer;
    out += '}';
  }
}

std::string Json::text() const {
  std::string out;
  write(out, 0);
  out += '\n';
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

Json parse_json(std::string_view text) {
  // Checked before any parsing; a text of exactly the limit passes. The shift by 20 turns bytes
  // into MiB for the message.
  if (text.size() > kMaxJsonText) {
    throw JsonError("not read: over " + std::to_string(kMaxJsonText >> 20) +
                    " MiB of JSON");
  }
  return Parser(text).document();
}

}  // namespace lumenrake::cli

#pragma once

// JSON as the tool writes it for scripts (`--json`, range files) and reads
// it back (a range file): a value, its text, and a parser for text that is
// input like any file.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumenrake::cli {

// The version of every document the tool writes (`--json`, range files):
// its "schema" member. A change that could break a reader (a member
// removed, renamed or of another type) takes the next number; members
// added keep it.
inline constexpr int kJsonSchema = 1;

class Json {
 public:
  using Array = std::vector<Json>;
  // Members in the order they were set; a key appears once.
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  // Any arithmetic type but bool; not finite becomes null. A float is
  // written in the fewest digits that read back as the same float.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Json(T value) {
    if constexpr (std::is_same_v<T, float>) {
      value_ = shortest_double(value);
    } else {
      value_ = static_cast<double>(value);
    }
  }
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(Array value) : value_(std::move(value)) {}
  Json(Object value) : value_(std::move(value)) {}

  static Json object() { return Json(Object{}); }
  static Json array() { return Json(Array{}); }

  bool is_null() const;
  bool is_bool() const;
  bool is_number() const;
  bool is_string() const;
  bool is_array() const;
  bool is_object() const;

  // The value; std::logic_error when it is of another type.
  bool as_bool() const;
  double as_number() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // An object's member, or nullptr when it has none or is not an object.
  const Json* find(std::string_view key) const;
  // Sets an object's member (replacing one of the same key) and returns
  // this object; std::logic_error when it is not an object.
  Json& set(std::string_view key, Json value);
  // Appends to an array; std::logic_error when it is not an array.
  Json& push(Json value);

  // The text, indented by two spaces a level, with a newline at the end.
  // Numbers are written in the fewest digits that read back as the same
  // double. An array of numbers, strings, booleans or nulls stays on one
  // line, and so does an object of at most four of them.
  // Bytes of strings that are not UTF-8 are written as U+FFFD.
  std::string text() const;

 private:
  // The double nearest the float's shortest decimal form.
  static double shortest_double(float value);
  bool is_scalar() const;
  void write(std::string& out, int indent) const;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

// A string's JSON text with its quotes: control characters, quotes and
// backslashes escaped, bytes that are not UTF-8 written as U+FFFD.
std::string json_quoted(std::string_view text);

// Text that is not JSON (with the byte offset where it goes wrong),
// nested deeper than 64 levels, or over kMaxJsonText bytes.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxJsonText = 16u << 20;

Json parse_json(std::string_view text);

}  // namespace lumenrake::cli

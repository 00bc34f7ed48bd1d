#include "core/dictionary.h"

#include <cstring>

namespace lumenrake {
namespace {

#define LR_KEY "$$$/Quor/Lumenrake/LStr/"

constexpr const char* kKeys[kStringCount] = {
    LR_KEY
    "0000=Lumenrake, v%ld.%ld#{cr}#{copy} {{*CopyYear*}} The Lumenrake "
    "authors.#{cr}Shows the auxiliary 3D channels of a layer.",
    LR_KEY "0001=Plyform",
    LR_KEY
    "0002=Z-Depth|Object ID|Texture UV|Surface Normals|Coverage|Background "
    "RGB|Unclamped RGB|Material ID",
    LR_KEY "0003=Cannot acquire multi-channel suite.",
    LR_KEY "0004=Channel not available.",
    LR_KEY "0005=Plus Infinity",
    LR_KEY "0006=Minus Infinity",
    LR_KEY "0007=Datatype mismatch",
    LR_KEY "0008=Black Point",
    LR_KEY "0009=White Point",
    LR_KEY "0010=Layer Coordinates: %d, %d",
    LR_KEY "0011=Depth %.2f",
    LR_KEY "0012=Depth not available",
    LR_KEY "0013=Normal %.2f, %.2f, %.2f",
    LR_KEY "0014=Texture uv %.2f, %.2f",
    LR_KEY "0015=Coverage %.2f",
    LR_KEY "0016=Object ID %d",
    LR_KEY "0017=Background Color %d %d %d",
    LR_KEY "0018=Unclamped Color %.1f %.1f %.1f",
    LR_KEY "0019=Material ID %d",
    LR_KEY "0020=Anti-alias",
    LR_KEY "0021=Clamp Output",
    LR_KEY "0022=Invert Depth Map",
};

#undef LR_KEY

constexpr std::size_t kKeyPrefixLength =
    sizeof("$$$/Quor/Lumenrake/LStr/0000=") - 1;

// The conversions each string must hold when it serves as a format; null
// for strings only ever shown as plain text.
constexpr const char* kExpectedConversions[kStringCount] = {
    "ll",    nullptr, nullptr, "",  "",      nullptr, nullptr, "",
    nullptr, nullptr, "dd",    "f", nullptr, "fff",   "ff",    "f",
    "d",     "ddd",   "fff",   "d", nullptr, nullptr, nullptr,
};

// Entries 0 to 22 name the keys; entry 23 closes the table.
constexpr lr_string_entry make_entry(int i) {
  return lr_string_entry{kKeys[i], 0, 0, 0};
}

const lr_string_entry kStringTable[kStringCount + 1] = {
    make_entry(0),  make_entry(1),
    make_entry(2),  make_entry(3),
    make_entry(4),  make_entry(5),
    make_entry(6),  make_entry(7),
    make_entry(8),  make_entry(9),
    make_entry(10), make_entry(11),
    make_entry(12), make_entry(13),
    make_entry(14), make_entry(15),
    make_entry(16), make_entry(17),
    make_entry(18), make_entry(19),
    make_entry(20), make_entry(21),
    make_entry(22), lr_string_entry{nullptr, ~uintptr_t{0}, ~uintptr_t{0}, 0},
};

const lr_dictionary_desc kDescriptor = {kDictionaryName, kStringCount + 1,
                                        kStringTable, 0};

int index_of(Str id) {
  return static_cast<int>(id);
}

}  // namespace

const lr_dictionary_desc* dictionary_descriptor() {
  return &kDescriptor;
}

const char* dictionary_key(Str id) {
  return kKeys[index_of(id)];
}

const char* default_text(Str id) {
  return kKeys[index_of(id)] + kKeyPrefixLength;
}

const char* dictionary_string(const lr_in_data* in, Str id) {
  const char* text = nullptr;
  if (in != nullptr && in->global_data != nullptr &&
      *in->global_data != nullptr && in->callbacks.dictionary_lookup) {
    void* dictionary = nullptr;
    std::memcpy(&dictionary, *in->global_data, sizeof dictionary);
    text = in->callbacks.dictionary_lookup(dictionary, index_of(id), 0, 0);
  }
  return text != nullptr ? text : default_text(id);
}

const char* dictionary_format(const lr_in_data* in, Str id) {
  const char* text = dictionary_string(in, id);
  const char* expected = kExpectedConversions[index_of(id)];
  if (expected != nullptr && !conversions_match(text, expected)) {
    return default_text(id);
  }
  return text;
}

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

/*
 * Keeps the default texts in one compile-time table and serves them twice: as the keys the host
 * registers, and as the fallback when its lookup gives no text. Str values index the table
 * directly, so the static_asserts on its length and order guard every access. dictionary_format
 * builds on dictionary_string and adds a check of the conversions, because its result is used as a
 * printf format.
 */
#include "core/dictionary.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/format_check.h"

namespace lumenrake {
namespace {

// One entry per string, in index order: the index, the key with its
// default text after '=', and the conversions the text must hold when it
// serves as a format (null for a text only ever shown as plain text).
struct StringEntry {
  Str id;
  const char* key;
  // An empty string still demands a check, that the text holds no conversions at all; only null
  // skips it.
  const char* conversions;
};

#define LR_KEY "$$$/Quor/Lumenrake/LStr/"

constexpr StringEntry kStrings[] = {
    {Str::About,
     LR_KEY "0000=Lumenrake, v%ld.%ld#{cr}#{copy} {{*CopyYear*}} The Lumenrake "
            "authors.#{cr}Shows the auxiliary 3D channels of a layer.",
     "ll"},
    {Str::PopupName, LR_KEY "0001=Plyform", nullptr},
    {Str::PopupItems,
     LR_KEY "0002=Z-Depth|Object ID|Texture UV|Surface Normals|Coverage|"
            "Background RGB|Unclamped RGB|Material ID",
     nullptr},
    {Str::CannotAcquireMultiChannel,
     LR_KEY "0003=Cannot acquire multi-channel suite.", ""},
    {Str::ChannelNotAvailable, LR_KEY "0004=Channel not available.", ""},
    {Str::PlusInfinity, LR_KEY "0005=Plus Infinity", nullptr},
    {Str::MinusInfinity, LR_KEY "0006=Minus Infinity", nullptr},
    {Str::DatatypeMismatch, LR_KEY "0007=Datatype mismatch", ""},
    {Str::BlackPoint, LR_KEY "0008=Black Point", nullptr},
    {Str::WhitePoint, LR_KEY "0009=White Point", nullptr},
    {Str::LayerCoordinates, LR_KEY "0010=Layer Coordinates: %d, %d", "dd"},
    {Str::Depth, LR_KEY "0011=Depth %.2f", "f"},
    {Str::DepthNotAvailable, LR_KEY "0012=Depth not available", nullptr},
    {Str::Normal, LR_KEY "0013=Normal %.2f, %.2f, %.2f", "fff"},
    {Str::TextureUv, LR_KEY "0014=Texture uv %.2f, %.2f", "ff"},
    {Str::Coverage, LR_KEY "0015=Coverage %.2f", "f"},
    {Str::ObjectId, LR_KEY "0016=Object ID %d", "d"},
    {Str::BackgroundColor, LR_KEY "0017=Background Color %d %d %d", "ddd"},
    {Str::UnclampedColor, LR_KEY "0018=Unclamped Color %.1f %.1f %.1f", "fff"},
    {Str::MaterialId, LR_KEY "0019=Material ID %d", "d"},
    {Str::AntiAlias, LR_KEY "0020=Anti-alias", nullptr},
    {Str::ClampOutput, LR_KEY "0021=Clamp Output", nullptr},
    {Str::InvertDepth, LR_KEY "0022=Invert Depth Map", nullptr},
};

#undef LR_KEY

static_assert(std::size(kStrings) == kStringCount);

// Entry i holds string i, and its key carries index i as four digits.
constexpr bool entries_in_index_order() {
  for (int i = 0; i < kStringCount; ++i) {
    const StringEntry& e = kStrings[i];
    if (static_cast<int>(e.id) != i) return false;
    // sizeof counts the literal's closing null, so the -1 makes number point at the first digit.
    const char* number = e.key + sizeof("$$$/Quor/Lumenrake/LStr/") - 1;
    // For Str::TextureUv the digits "0014" give 0 + 0 + 10 + 4 = 14, its index.
    const int digits = (number[0] - '0') * 1000 + (number[1] - '0') * 100 +
                       (number[2] - '0') * 10 + (number[3] - '0');
    if (digits != i || number[4] != '=') return false;
  }
  return true;
}
static_assert(entries_in_index_order());

// One length fits every key, since entries_in_index_order() has proved four digits and '=' after
// the shared prefix.
constexpr std::size_t kKeyPrefixLength =
    sizeof("$$$/Quor/Lumenrake/LStr/0000=") - 1;

// The host's table: entries 0 to 22 name the keys; entry 23 closes it.
template <std::size_t... I>
constexpr std::array<lr_string_entry, kStringCount + 1> make_host_table(
    std::index_sequence<I...>) {
  return {{lr_string_entry{kStrings[I].key, {0, 0, 0}}...,
           lr_string_entry{nullptr, {~uintptr_t{0}, ~uintptr_t{0}, 0}}}};
}

constexpr std::array<lr_string_entry, kStringCount + 1> kHostTable =
    make_host_table(std::make_index_sequence<kStringCount>{});

// The count includes the closing entry: 23 strings + 1 = 24.
const lr_dictionary_desc kDescriptor = {kDictionaryName, kStringCount + 1,
                                        kHostTable.data(), 0};

int index_of(Str id) {
  return static_cast<int>(id);
}

}  // namespace

const lr_dictionary_desc* dictionary_descriptor() {
  return &kDescriptor;
}

const char* default_text(Str id) {
  // Points into the key literal itself, so the text lives as long as the module; Str::Depth gives
  // "Depth %.2f".
  return kStrings[index_of(id)].key + kKeyPrefixLength;
}

const char* dictionary_string(const lr_in_data* in, Str id) {
  const char* text = nullptr;
  if (in != nullptr && in->global_data != nullptr &&
      *in->global_data != nullptr && in->callbacks.dictionary_lookup) {
    void* dictionary = nullptr;
    // The global data begins with the dictionary handle. Copying its bytes assumes nothing about
    // the block's type or alignment.
    std::memcpy(&dictionary, *in->global_data, sizeof dictionary);
    text = in->callbacks.dictionary_lookup(dictionary, index_of(id), 0, 0);
  }
  return text != nullptr ? text : default_text(id);
}

const char* dictionary_format(const lr_in_data* in, Str id) {
  const char* text = dictionary_string(in, id);
  const char* expected = kStrings[index_of(id)].conversions;
  // If the host gives "Depth %d" for Str::Depth, the 'd' does not match the expected "f" and the
  // default is returned, so a double is never formatted as an int.
  if (expected != nullptr && !conversions_match(text, expected)) {
    return default_text(id);
  }
  return text;
}

}  // namespace lumenrake

#pragma once

#include <cstdint>

#include "lumenrake_host.h"

namespace lumenrake {

// Indices of the dictionary strings.
enum class Str : std::int32_t {
  About = 0,
  PopupName = 1,
  PopupItems = 2,
  CannotAcquireMultiChannel = 3,
  ChannelNotAvailable = 4,
  PlusInfinity = 5,
  MinusInfinity = 6,
  DatatypeMismatch = 7,
  BlackPoint = 8,
  WhitePoint = 9,
  LayerCoordinates = 10,
  Depth = 11,
  DepthNotAvailable = 12,
  Normal = 13,
  TextureUv = 14,
  Coverage = 15,
  ObjectId = 16,
  BackgroundColor = 17,
  UnclampedColor = 18,
  MaterialId = 19,
  AntiAlias = 20,
  ClampOutput = 21,
  InvertDepth = 22,
};

inline constexpr int kStringCount = 23;
inline constexpr const char* kDictionaryName = "VRQN_LUMENRAKE";

// The descriptor handed to dictionary register; constant data of the module.
const lr_dictionary_desc* dictionary_descriptor();

// The built-in default text of a string (the key after '=').
const char* default_text(Str id);

// The text the host gives for `id`, looked up with the dictionary handle in
// the global data. Without global data, or when the host gives no text, the
// default text.
const char* dictionary_string(const lr_in_data* in, Str id);

// As dictionary_string, for a text that will be used as a printf format (or
// as a message passed as a format): a text whose conversions are not the
// ones its index expects, that holds %n, %s or a '*' width or precision, or
// whose width or precision exceeds kMaxFieldWidth (see format_check.h), is
// replaced by the default text.
const char* dictionary_format(const lr_in_data* in, Str id);

}  // namespace lumenrake

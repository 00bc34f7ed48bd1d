#include "info/readout_text.h"

#include <string_view>

#include "core/dictionary.h"
#include "core/fourcc.h"
#include "core/text_fit.h"
#include "render/channel_convert.h"

namespace lumenrake::readout {
namespace {

double float_at(const std::byte* element, int index) {
  return double(load<float>(element, index));
}

int byte_at(const std::byte* element, int index) {
  return int(load<std::uint8_t>(element, index));
}

template <typename... Args>
void format_line(Line& line, const lr_in_data* in, Str id, Args... args) {
  // The dictionary has vetted the conversions of a translated text.
  format_bounded(line, sizeof line, dictionary_format(in, id), args...);
}

void format_depth(const lr_in_data* in, float d, Line& line) {
  // Strict single-precision comparisons with 1e7: exactly ±1e7 is still a
  // number, and a NaN fails both and is formatted.
  if (d < -kInfiniteDepth) {
    copy_line(line, dictionary_string(in, Str::MinusInfinity));
  } else if (d > kInfiniteDepth) {
    copy_line(line, dictionary_string(in, Str::PlusInfinity));
  } else {
    format_line(line, in, Str::Depth, double(d));
  }
}

void format_unclamped(const lr_in_data* in, const std::byte* element,
                      Line& line) {
  // 2^(e - 128) in double: every entry of the table is exact in single
  // precision, so widening it gives the exact power of two.
  double s = double(kExponentTable[std::size_t(byte_at(element, 3))]);
  format_line(line, in, Str::UnclampedColor, byte_at(element, 0) * s,
              byte_at(element, 1) * s, byte_at(element, 2) * s);
}

}  // namespace

void copy_line(Line& line, const char* text) {
  std::string_view view(text);
  std::size_t n = utf8_prefix(view, sizeof line - 1);
  view.copy(line, n);
  line[n] = '\0';
}

void format_value(const lr_in_data* in, std::uint32_t channel_type,
                  const std::byte* element, Line& line) {
  switch (channel_type) {
    case fourcc("OBID"):
      format_line(line, in, Str::ObjectId,
                  int(load<std::uint16_t>(element, 0)));
      return;
    case fourcc("TEXR"):
      format_line(line, in, Str::TextureUv, float_at(element, 0),
                  float_at(element, 1));
      return;
    case fourcc("NRML"):
      format_line(line, in, Str::Normal, float_at(element, 0),
                  float_at(element, 1), float_at(element, 2));
      return;
    case fourcc("COVR"):
      format_line(line, in, Str::Coverage, float_at(element, 0));
      return;
    case fourcc("BKCR"):
      format_line(line, in, Str::BackgroundColor, byte_at(element, 0),
                  byte_at(element, 1), byte_at(element, 2));
      return;
    case fourcc("UNCP"):
      format_unclamped(in, element, line);
      return;
    case fourcc("MATR"):
      format_line(line, in, Str::MaterialId, byte_at(element, 0));
      return;
    default:  // 'DPTH'
      format_depth(in, load<float>(element, 0), line);
      return;
  }
}

}  // namespace lumenrake::readout

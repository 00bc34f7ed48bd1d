#include "info/readout_text.h"

#include <string_view>

#include "channel/element_values.h"
#include "core/dictionary.h"
#include "core/text_fit.h"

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

// The first `count` components (1 to 3), `at(i)` giving component i.
template <typename At>
void format_components(Line& line, const lr_in_data* in, Str id, int count,
                       const At& at) {
  switch (count) {
    case 1:
      format_line(line, in, id, at(0));
      return;
    case 2:
      format_line(line, in, id, at(0), at(1));
      return;
    default:
      format_line(line, in, id, at(0), at(1), at(2));
      return;
  }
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

void format_value(const lr_in_data* in, const ChannelDescriptor& channel,
                  const std::byte* element, Line& line) {
  const Str text = channel.readout_text;
  switch (channel.readout_form) {
    case ReadoutForm::Depth:
      format_depth(in, load<float>(element, 0), line);
      return;
    case ReadoutForm::SharedExponent:
      format_unclamped(in, element, line);
      return;
    case ReadoutForm::Integers: {
      auto at = [&](int i) {
        return channel.data_type == LR_DATA_UINT16
                   ? int(load<std::uint16_t>(element, i))
                   : byte_at(element, i);
      };
      format_components(line, in, text, channel.components, at);
      return;
    }
    case ReadoutForm::Reals:
      format_components(line, in, text, channel.components,
                        [&](int i) { return float_at(element, i); });
      return;
  }
}

}  // namespace lumenrake::readout

/*
 * Writes the viewer's answers as JSON by appending text piece by piece. The public functions each
 * build one object, sending text through json_string for quoting and escaping, and measured values
 * through number, which keeps the output valid for non-finite ones. Commas and brackets are placed
 * by hand, so a new key needs its own leading comma and must go before the closing brace. The key
 * names are what the page reads, so a renamed one must change there too.
 */
#include "view/view_json.h"

#include <cmath>
#include <cstdio>

#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

// JSON has no notation for infinity or not-a-number, so these become null. Seventeen significant
// digits bring any double back exactly, at the price of text such as 0.10000000000000001 for 0.1;
// the longest result, with sign and exponent, fits the 32 bytes.
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The comma goes before every element but the first, so an empty list gives [] and no trailing
// comma appears.
std::string strings(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    out += json_string(list[i]);
  }
  out += ']';
  return out;
}

// These words tell the page which extra keys to expect from control_json; a type added here needs
// a matching case there.
const char* type_name(std::int32_t type) {
  switch (type) {
    case LR_PARAM_TYPE_POPUP:
      return "popup";
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      return "slider";
    case LR_PARAM_TYPE_CHECKBOX:
      return "checkbox";
    default:
      return "other";
  }
}

// The keys shared by all controls come first and the object stays open for those of its type.
// "default" differs in kind: an item number for a popup, a number for a slider, true or false for
// a checkbox. Other types get no extra keys.
std::string control_json(const ControlState& c) {
  std::string out = "{\"index\":" + std::to_string(c.index) + ",\"type\":\"" +
                    type_name(c.type) + "\",\"name\":" + json_string(c.name) +
                    ",\"enabled\":" + (c.enabled ? "true" : "false") +
                    ",\"value\":" + number(c.value);
  switch (c.type) {
    case LR_PARAM_TYPE_POPUP:
      out += ",\"items\":" + strings(c.items) +
             ",\"default\":" + std::to_string(c.default_item);
      break;
    case LR_PARAM_TYPE_FLOAT_SLIDER:
      out += ",\"validMin\":" + number(c.valid_min) +
             ",\"validMax\":" + number(c.valid_max) +
             ",\"sliderMin\":" + number(c.slider_min) +
             ",\"sliderMax\":" + number(c.slider_max) +
             ",\"default\":" + number(c.default_value) +
             ",\"precision\":" + std::to_string(c.precision);
      break;
    case LR_PARAM_TYPE_CHECKBOX:
      // The std::string makes this a concatenation; two character pointers can't be added.
      out += std::string(",\"default\":") + (c.default_on ? "true" : "false");
      break;
    default:
      break;
  }
  return out + "}";
}

// {"x":0,"y":0,"width":160,"height":120}, or null.
std::string window_json(const std::optional<PixelWindow>& w) {
  if (!w) return "null";
  // Both ends belong to the window, hence the + 1: 0 to 159 is 160 wide. Widening to 64 bits first
  // keeps extreme corners from overflowing int.
  const auto span = [](int low, int high) {
    return std::to_string(static_cast<std::int64_t>(high) - low + 1);
  };
  return "{\"x\":" + std::to_string(w->min_x) +
         ",\"y\":" + std::to_string(w->min_y) +
         ",\"width\":" + span(w->min_x, w->max_x) +
         ",\"height\":" + span(w->min_y, w->max_y) + "}";
}

}  // namespace

// Gives the text with its surrounding quotes. Bytes from 0x80 up pass through unchanged, so the
// result is valid UTF-8 only if the text was.
std::string json_string(std::string_view text) {
  std::string out(1, '"');
  for (const char ch : text) {
    // Where char is signed, bytes of multi-byte characters would be negative and fall under the <
    // 0x20 test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Fields without a value still appear: an empty string stays "", an empty list [], and an absent
// window null, so the set of keys is the same for every state.
std::string state_json(const ViewState& s) {
  std::string out = "{\"source\":" + json_string(s.source) + ",\"controls\":[";
  for (std::size_t i = 0; i < s.controls.size(); ++i) {
    if (i) out += ',';
    out += control_json(s.controls[i]);
  }
  out += "],\"bits\":" + std::to_string(s.bits) +
         ",\"layer3d\":" + (s.layer_3d ? "true" : "false") +
         ",\"frameIndex\":" + std::to_string(s.frame_index) + ",\"frames\":[";
  for (std::size_t i = 0; i < s.frame_numbers.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(s.frame_numbers[i]);
  }
  out += "],\"width\":" + std::to_string(s.width) +
         ",\"height\":" + std::to_string(s.height) +
         ",\"channel\":" + json_string(s.channel) +
         ",\"idColours\":" + (s.id_colours ? "true" : "false") +
         ",\"ids\":" + (s.ids ? "true" : "false") +
         ",\"error\":" + json_string(s.error) +
         ",\"warnings\":" + strings(s.warnings) +
         ",\"notes\":" + strings(s.notes) +
         ",\"missing\":" + json_string(s.missing) + ",\"passes\":[";
  // One true or false per entry, by position and without names, so the order of `passes` carries
  // the meaning.
  for (std::size_t i = 0; i < s.passes.size(); ++i)
    out += std::string(i ? "," : "") + (s.passes[i] ? "true" : "false");
  out += "],\"layers\":" + strings(s.layers) +
         ",\"layer\":" + json_string(s.layer) +
         ",\"views\":" + strings(s.views) + ",\"view\":" + json_string(s.view) +
         ",\"dataWindow\":" + window_json(s.data_window) +
         ",\"displayWindow\":" + window_json(s.display_window) + "}";
  return out;
}

std::string readout_json(const ViewReadout& r) {
  return "{\"first\":" + json_string(r.first) +
         ",\"second\":" + json_string(r.second) +
         ",\"raw\":" + json_string(r.raw) + ",\"file\":" + json_string(r.file) +
         "}";
}

// Only the range and the counts are sent; a bin's position follows from its index. A non-finite
// end of the range arrives as null.
std::string histogram_json(const Histogram& h) {
  std::string out = "{\"low\":" + number(h.low) +
                    ",\"high\":" + number(h.high) + ",\"counts\":[";
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(h.counts[i]);
  }
  out += "]}";
  return out;
}

// The message is escaped like any other text, so quotes or line breaks in it can't break the
// object.
std::string error_json(std::string_view message) {
  return "{\"error\":" + json_string(message) + "}";
}

}  // namespace lumenrake::cli

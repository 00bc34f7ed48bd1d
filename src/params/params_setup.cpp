#include <cstring>

#include "core/dictionary.h"
#include "core/text_fit.h"
#include "params/param_commands.h"

namespace lumenrake {
namespace {

// Parameter flags handed to the host; what they mean is the host's.
constexpr std::uint32_t kPopupFlags = 0x42;
constexpr std::uint32_t kControlFlags = 0x20;

// Append after the last parameter.
constexpr std::int32_t kAppend = -1;

constexpr float kValidMin = -1e7f;
constexpr float kValidMax = 1e7f;
constexpr float kSliderMin = -10000.0f;
constexpr float kSliderMax = 10000.0f;
constexpr std::int16_t kSliderPrecision = 1;

// Registers for click events in composition and layer windows.
constexpr lr_custom_ui_info kCustomUi = {
    0,                                           // left to the host
    LR_EVENT_CLASS_COMP | LR_EVENT_CLASS_LAYER,  // 3
    0,
    0,
    0,  // composition window
    100,
    100,
    0,  // layer window
    0,
    0,  // preview
    {0, 0},
};

// Copies dictionary string `id` into the name field through the host's copy
// callback. A translated text longer than the field holds is cut at a UTF-8
// character boundary first, so the host is always given a text that fits.
void set_name(const lr_in_data* in, lr_param_def& def, Str id) {
  const char* text = dictionary_string(in, id);
  const std::size_t length = std::strlen(text);
  if (length < sizeof def.name) {
    in->utils->copy(def.name, text);
    return;
  }
  char fitted[sizeof def.name];
  const std::size_t n = utf8_prefix({text, length}, sizeof fitted - 1);
  std::memcpy(fitted, text, n);
  fitted[n] = '\0';
  in->utils->copy(def.name, fitted);
}

void clear(lr_param_def& def) {
  std::memset(&def, 0, sizeof def);
}

void make_popup(const lr_in_data* in, lr_param_def& def) {
  clear(def);
  def.type = LR_PARAM_TYPE_POPUP;
  set_name(in, def, Str::PopupName);
  def.flags = kPopupFlags;
  def.id = LR_PARAM_CHANNEL;
  def.u.popup.value = LR_POPUP_DEPTH;
  def.u.popup.num_items = LR_POPUP_ITEM_COUNT;
  def.u.popup.default_item = LR_POPUP_DEPTH;
  // The host's own text, handed on as it is: the host copies what it keeps.
  def.u.popup.items = dictionary_string(in, Str::PopupItems);
}

// The default field is not the starting value: the sliders start at the
// ends of their range and carry 5000 and 0 as defaults.
void make_slider(const lr_in_data* in, lr_param_def& def, std::int32_t id,
                 Str name, double value, float default_value) {
  clear(def);
  def.type = LR_PARAM_TYPE_FLOAT_SLIDER;
  set_name(in, def, name);
  def.id = id;
  def.flags = kControlFlags;
  def.u.slider.value = value;
  def.u.slider.valid_min = kValidMin;
  def.u.slider.valid_max = kValidMax;
  def.u.slider.slider_min = kSliderMin;
  def.u.slider.slider_max = kSliderMax;
  def.u.slider.default_value = default_value;
  def.u.slider.precision = kSliderPrecision;
}

// The checkboxes reuse the record as the white point left it: every field
// not set here (UI flags 0, parameter flags 0x20, the rest of the slider's
// bytes) reaches the host unchanged.
void make_checkbox(const lr_in_data* in, lr_param_def& def, std::int32_t id,
                   Str name, bool on) {
  def.type = LR_PARAM_TYPE_CHECKBOX;
  set_name(in, def, name);
  def.u.checkbox.label = "";
  def.u.checkbox.value = on ? 1 : 0;
  def.u.checkbox.default_value = on ? 1 : 0;
  def.id = id;
}

lr_err add(const lr_in_data* in, lr_param_def& def) {
  return in->callbacks.add_param(in->effect_ref, kAppend, &def);
}

}  // namespace

lr_err params_setup(lr_in_data* in, lr_out_data* out, lr_param_list) {
  lr_param_def def;

  make_popup(in, def);
  if (lr_err err = add(in, def)) return err;

  make_slider(in, def, LR_PARAM_BLACK_POINT, Str::BlackPoint, -10000.0,
              5000.0f);
  if (lr_err err = add(in, def)) return err;

  make_slider(in, def, LR_PARAM_WHITE_POINT, Str::WhitePoint, 10000.0, 0.0f);
  if (lr_err err = add(in, def)) return err;

  make_checkbox(in, def, LR_PARAM_ANTI_ALIAS, Str::AntiAlias, false);
  if (lr_err err = add(in, def)) return err;

  make_checkbox(in, def, LR_PARAM_CLAMP_OUTPUT, Str::ClampOutput, true);
  if (lr_err err = add(in, def)) return err;

  make_checkbox(in, def, LR_PARAM_INVERT, Str::InvertDepth, false);
  if (lr_err err = add(in, def)) return err;

  lr_custom_ui_info ui = kCustomUi;
  const lr_err err = in->callbacks.register_ui(in->effect_ref, &ui);
  // Written whatever register custom UI gave.
  out->num_params = LR_PARAM_COUNT;
  return err;
}

}  // namespace lumenrake

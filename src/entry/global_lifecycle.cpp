#include <cstring>

#include "core/dictionary.h"
#include "core/messages.h"
#include "entry/lifecycle_commands.h"

namespace lumenrake {
namespace {

constexpr long kVersionMajor = 1;
constexpr long kVersionMinor = 6;
constexpr std::uint64_t kGlobalDataSize = 8;
constexpr const char* kSetupFailureText = "Lumenrake could not be initialized.";

}  // namespace

lr_err about(lr_in_data* in, lr_out_data* out) {
  // Without global data (no setup yet) the default text stands in.
  // "%ld" takes a long: an int there would be undefined on LP64.
  format_message(in, out, dictionary_format(in, Str::About), kVersionMajor,
                 kVersionMinor);
  return LR_ERR_NONE;
}

lr_err global_setup(lr_in_data* in, lr_out_data* out) {
  void* slot = const_cast<lr_dictionary_desc*>(dictionary_descriptor());
  lr_err err =
      in->callbacks.dictionary_register(&slot, LR_DICTIONARY_REGISTER_OPTIONS);
  // Success without a dictionary handle leaves nothing to look texts up
  // in or to release: the setup failed, whatever the code says.
  if (err == LR_ERR_NONE && slot == nullptr) err = LR_ERR_BAD_CALLBACK_PARAM;
  if (err == LR_ERR_NONE) {
    lr_handle handle = in->utils->new_handle(kGlobalDataSize);
    if (handle != nullptr && *handle != nullptr) {
      std::memcpy(*handle, &slot, sizeof slot);
      out->global_data = handle;
      in->global_data = handle;
      out->out_flags |= LR_SETUP_OUT_FLAGS;
      out->out_flags2 |= LR_SETUP_OUT_FLAGS2;
      out->version = LR_VERSION_WORD;
      return LR_ERR_NONE;
    }
    // A handle without memory is as good as none; give it back.
    if (handle != nullptr) in->utils->dispose_handle(handle);
    err = LR_ERR_OUT_OF_MEMORY;
  }
  if (slot != nullptr) in->callbacks.dictionary_release(&slot);
  out->out_flags |= LR_OUT_FLAG_DISPLAY_ERROR;
  in->utils->copy(out->message, kSetupFailureText);
  return err;
}

lr_err global_setdown(lr_in_data* in, lr_out_data* out) {
  // Setdown without a setup before it has nothing to give back.
  if (in->global_data == nullptr) return LR_ERR_NONE;
  void* slot = nullptr;
  if (*in->global_data != nullptr) {
    std::memcpy(&slot, *in->global_data, sizeof slot);
  }
  in->callbacks.dictionary_release(&slot);
  in->utils->dispose_handle(in->global_data);
  out->global_data = nullptr;
  in->global_data = nullptr;
  return LR_ERR_NONE;
}

}  // namespace lumenrake

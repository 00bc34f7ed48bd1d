/*
 * Finds one channel of the input layer, checks its chunk out of the host and gives it back once.
 * The ChunkCheckout constructor runs find, checkout and the type check in that order and stops at
 * the first failure. From then on held_ records that a checkin is owed, while usable_ decides
 * whether chunk() hands out data.
 */
#include "channel/chunk_checkout.h"

#include "core/messages.h"

namespace lumenrake {

ChannelSuite::ChannelSuite(const lr_in_data* in, lr_out_data* out,
                           SuiteMessages messages)
    : suite_(in, out, LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION,
             OnFailure::Report, messages) {
  suite_.require(&lr_channel_suite::find_by_type, &lr_channel_suite::checkout,
                 &lr_channel_suite::checkin);
}

lr_err ChannelSuite::channel_count(const lr_in_data* in, std::int32_t* count) {
  if (!suite_.require(&lr_channel_suite::channel_count)) return suite_.code();
  return suite_->channel_count(in->effect_ref, LR_PARAM_INPUT, count);
}

ChunkCheckout::ChunkCheckout(const lr_in_data* in, lr_out_data* out,
                             const lr_channel_suite& suite,
                             std::uint32_t channel_type)
    : in_(in), suite_(suite), channel_(channel_for_type(channel_type)) {
  code_ = suite_.find_by_type(in_->effect_ref, LR_PARAM_INPUT, channel_type,
                              &found_, &ref_, &desc_);
  if (code_ != LR_ERR_NONE || found_ == 0) return;

  code_ =
      suite_.checkout(in_->effect_ref, &ref_, in_->current_time, in_->time_step,
                      in_->time_scale, desc_.data_type, &chunk_);
  if (code_ != LR_ERR_NONE) return;
  // Set before the type check, so that a chunk of the wrong type is still checked in.
  held_ = true;

  if (channel_ == nullptr || desc_.data_type != channel_->data_type) {
    error_report(in_, out, Str::DatatypeMismatch);
    code_ = LR_ERR_DATATYPE_MISMATCH;
    return;
  }
  usable_ = true;
}

lr_err ChunkCheckout::checkin() {
  usable_ = false;
  if (!held_) return LR_ERR_NONE;
  // Cleared before the call, so the destructor does not repeat a checkin that returned an error.
  held_ = false;
  return suite_.checkin(in_->effect_ref, &ref_, &chunk_);
}

}  // namespace lumenrake

#pragma once

#include <cstdint>

#include "channel/channel_table.h"
#include "core/suite_holder.h"
#include "lumenrake_host.h"

namespace lumenrake {

// The channel suite, held in the reporting form with `messages`. A table
// without the operations a checkout calls counts as no suite: the acquire
// message is shown and code() is 516.
class ChannelSuite {
 public:
  ChannelSuite(const lr_in_data* in, lr_out_data* out, SuiteMessages messages);

  lr_err code() const { return suite_.code(); }
  bool ok() const { return suite_.ok(); }
  const lr_channel_suite& operator*() const { return *suite_; }
  const lr_channel_suite* operator->() const { return suite_.operator->(); }
  lr_err release() { return suite_.release(); }

  // The input layer's channel count; 516 with the acquire message shown
  // when the table has no channel count operation.
  lr_err channel_count(const lr_in_data* in, std::int32_t* count);

 private:
  SuiteHolder<lr_channel_suite> suite_;
};

// The input layer's channel of one type, found and checked out for the
// current time with the data type the host describes it as, and checked in
// once: by checkin(), or when the holder ends.
//
// When the described data type is not the one the channel's row accepts,
// the data-type mismatch is reported as an error and code() is 514; the
// chunk is checked out (and in) all the same.
class ChunkCheckout {
 public:
  ChunkCheckout(const lr_in_data* in, lr_out_data* out,
                const lr_channel_suite& suite, std::uint32_t channel_type);
  ~ChunkCheckout() { checkin(); }
  ChunkCheckout(const ChunkCheckout&) = delete;
  ChunkCheckout& operator=(const ChunkCheckout&) = delete;

  // The first non-zero code of find, checkout and the data-type check.
  lr_err code() const { return code_; }
  // Whether the layer has a channel of the type (find said so).
  bool found() const { return found_ != 0; }
  // The chunk with the expected data type, or null.
  const lr_channel_chunk* chunk() const { return usable_ ? &chunk_ : nullptr; }
  // The row of the channel type (never null for a type of the table).
  const ChannelDescriptor& channel() const { return *channel_; }

  // Checks the chunk in when it is out; its code, or 0.
  lr_err checkin();

 private:
  const lr_in_data* in_;
  const lr_channel_suite& suite_;
  const ChannelDescriptor* channel_;
  lr_channel_ref ref_{};
  lr_channel_desc desc_{};
  lr_channel_chunk chunk_{};
  lr_err code_ = LR_ERR_NONE;
  std::uint8_t found_ = 0;
  bool held_ = false;
  bool usable_ = false;
};

}  // namespace lumenrake

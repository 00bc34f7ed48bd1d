/*
 * Serves the channel suite from the project's list of auxiliary channels. A find turns a channel
 * type into a reference that carries the channel's index in that list. A checkout decodes the
 * reference, gets rows for the chunk stored for the time, and records the loan under a serial
 * written into the chunk. A checkin reads that serial back, closes the loan and retires the rows
 * unless they are kept for reuse. Loans, serial counter and kept rows share one state per host, so
 * a chunk must come back to the host that lent it.
 */
#include "sim/channel_suite.h"
#include "sim/call_names.h"

#include <cstring>
#include <map>

#include "sim/host_state.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

constexpr std::uint64_t kChannelRefMagic = 0x4C554D52'4348414Eull;

// What the host writes into a channel reference: its magic and the
// channel's place in the project.
struct RefContent {
  std::uint64_t magic;
  // An index into project().channels, not a pointer: the reference names whatever channel stands
  // at that place when it is used.
  std::uint64_t channel;
};
// make_ref copies the content bytewise into the reference, so a larger struct would write past its
// end.
static_assert(sizeof(RefContent) <= sizeof(lr_channel_ref));

// One checkout the effect holds: keyed by a serial that the host writes into
// the chunk's leading (host) part.
struct Checkout {
  std::uint32_t channel_type = 0;
  RowBuffer* rows = nullptr;  // null for a chunk handed out without data
  // True when the rows also stand in `kept`; checkin must then leave them alone.
  bool reused = false;
};

struct ChannelSuiteState {
  bool reuse = false;
  // Starting at 1 keeps serial 0 out of use, so a zeroed chunk matches no loan at checkin.
  std::uint64_t next_serial = 1;
  std::map<std::uint64_t, Checkout> out;
  // Reused rows, by the chunk they were laid out for.
  std::map<const ChannelChunk*, RowBuffer*> kept;
};

ChannelSuiteState& suite_state(Host& host) {
  return host.state<ChannelSuiteState>();
}

lr_channel_ref make_ref(std::size_t channel) {
  lr_channel_ref ref{};
  const RefContent content{kChannelRefMagic, channel};
  std::memcpy(&ref, &content, sizeof content);
  return ref;
}

// The channel a reference names, or null (a violation) for a reference the
// host never gave.
AuxChannel* channel_of(Host& host, const lr_channel_ref* ref, const char* op) {
  if (ref == nullptr) {
    host.violation(std::string(op) + " with a null channel reference");
    return nullptr;
  }
  RefContent content;
  // Copied out instead of cast, as the reference need not have the alignment of RefContent.
  std::memcpy(&content, ref, sizeof content);
  auto& channels = host.project().channels;
  // The magic rejects foreign bytes, the range test an index past the end: with two channels, 0
  // and 1 pass and 2 does not.
  if (content.magic != kChannelRefMagic || content.channel >= channels.size()) {
    host.violation(std::string(op) +
                   " with a channel reference the host never gave");
    return nullptr;
  }
  return &channels[content.channel];
}

// Only records the violation. The callers go on and answer from the project's channels whatever
// the index.
void check_index(Host& host, std::int32_t index, const char* op) {
  if (index != 0) {
    host.violation(std::string(op) + " for parameter " + std::to_string(index) +
                   ", which is not a layer");
  }
}

extern "C" lr_err sim_channel_count(lr_effect_ref ref, int32_t index,
                                    int32_t* out_count) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(call::kChannelCount, ledger_args(index));
  if (c.fail_now()) return c.code;
  if (out_count == nullptr) {
    host.violation("channel_count with no place for the count");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  check_index(host, index, "channel_count");
  *out_count = c.null_out() ? 0 : std::int32_t(host.project().channels.size());
  return c.code;
}

extern "C" void sim_channel_op2() {
  Host::current_or_die("channel suite operation 2")
      .violation("the channel suite's second operation was called");
}

extern "C" lr_err sim_channel_find(lr_effect_ref ref, int32_t index,
                                   uint32_t channel_type, uint8_t* out_found,
                                   lr_channel_ref* out_ref,
                                   lr_channel_desc* out_desc) {
  Host& host = Host::from_ref(ref);
  CallOutcome c = host.enter(call::kChannelFind,
                             ledger_args(index, fourcc_text(channel_type)));
  if (c.fail_now()) return c.code;
  if (out_found == nullptr || out_ref == nullptr || out_desc == nullptr) {
    host.violation("channel_find with no place for a result");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  check_index(host, index, "channel_find");
  *out_found = 0;
  // The found flag is already 0, so this looks like a missing channel; the reference and
  // descriptor stay as the effect passed them.
  if (c.null_out()) return c.code;
  auto& channels = host.project().channels;
  // The first channel of the type wins; a later one of the same type is not reached through find.
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const AuxChannel& ch = channels[i];
    if (ch.channel_type != channel_type) continue;
    *out_found = 1;
    *out_ref = make_ref(i);
    *out_desc = lr_channel_desc{};
    out_desc->channel_type = ch.channel_type;
    // The descriptor was zeroed just before and its last byte is not written, so a name that is
    // too long is cut but still ends in a null.
    std::strncpy(out_desc->name, ch.name.c_str(), sizeof out_desc->name - 1);
    out_desc->data_type = ch.data_type;
    out_desc->dimension = ch.dimension;
    break;
  }
  return c.code;
}

// The rows of a chunk for one checkout: fresh ones, or in reuse mode the
// ones laid out before for the same chunk.
RowBuffer* rows_for(Host& host, const ChannelChunk& chunk, bool* reused) {
  ChannelSuiteState& s = suite_state(host);
  *reused = false;
  if (s.reuse) {
    // The key is the chunk's address, not its content: a chunk edited in place would still get the
    // rows laid out earlier.
    auto it = s.kept.find(&chunk);
    if (it != s.kept.end()) {
      *reused = true;
      return it->second;
    }
  }
  RowBuffer& rows =
      host.new_chunk_rows(chunk, "chunk " + fourcc_text(chunk.data_type));
  // The first layout in reuse mode already counts as reused, or its checkin would retire rows that
  // the next checkout hands out.
  if (s.reuse) {
    s.kept[&chunk] = &rows;
    *reused = true;
  }
  return &rows;
}

extern "C" lr_err sim_channel_checkout(lr_effect_ref ref,
                                       const lr_channel_ref* channel_ref,
                                       int32_t time, int32_t time_step,
                                       uint32_t time_scale, uint32_t data_type,
                                       lr_channel_chunk* out_chunk) {
  Host& host = Host::from_ref(ref);
  // Resolved before the call is entered because the ledger entry names the channel type. A bad
  // reference is logged as "?", and its violation is recorded even if the call is planned to fail.
  AuxChannel* channel = channel_of(host, channel_ref, "channel_checkout");
  const std::string type =
      channel != nullptr ? fourcc_text(channel->channel_type) : "?";
  CallOutcome c = host.enter(
      call::kChannelCheckout,
      ledger_args(type, fourcc_text(data_type), "t=" + std::to_string(time)));
  if (c.fail_now()) return c.code;
  if (out_chunk == nullptr) {
    host.violation("channel_checkout with no place for the chunk");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (channel == nullptr) return LR_ERR_BAD_CALLBACK_PARAM;
  (void)time_step;
  (void)time_scale;
  // No loan is recorded here, so there is nothing to check in.
  if (c.null_out()) {
    *out_chunk = lr_channel_chunk{};
    return c.code;
  }
  const ChannelChunk* chunk = channel->chunk_for(time);
  if (chunk == nullptr) return kErrNoChunk;

  Checkout co;
  co.channel_type = channel->channel_type;
  // A chunk without data gets no rows but still becomes a loan that has to be checked in.
  if (!chunk->data_null) co.rows = rows_for(host, *chunk, &co.reused);

  ChannelSuiteState& s = suite_state(host);
  const std::uint64_t serial = s.next_serial++;
  *out_chunk = lr_channel_chunk{};
  std::memcpy(&out_chunk->ref, &serial, sizeof serial);
  out_chunk->width = chunk->width;
  out_chunk->height = chunk->height;
  out_chunk->dimension = chunk->dimension;
  out_chunk->row_bytes = chunk->effective_row_bytes();
  out_chunk->data_type = chunk->data_type;
  out_chunk->data = co.rows != nullptr ? co.rows->first_row() : nullptr;
  s.out.emplace(serial, co);
  // The loan is booked twice: `out` finds it by serial, and the host keeps it under a text such as
  // "DPTH #3", which checkin must rebuild exactly.
  host.lend("chunk", type + " #" + std::to_string(serial));
  return c.code;
}

extern "C" lr_err sim_channel_checkin(lr_effect_ref ref,
                                      const lr_channel_ref* channel_ref,
                                      lr_channel_chunk* chunk) {
  Host& host = Host::from_ref(ref);
  AuxChannel* channel = channel_of(host, channel_ref, "channel_checkin");
  const std::string type =
      channel != nullptr ? fourcc_text(channel->channel_type) : "?";
  CallOutcome c = host.enter(call::kChannelCheckin, ledger_args(type));
  if (chunk == nullptr) {
    host.violation("channel_checkin of a null chunk");
    // A planned code takes precedence over the code for the bad argument.
    return c.planned ? c.code : LR_ERR_BAD_CALLBACK_PARAM;
  }
  // A checkin takes the chunk back even when it reports a failure.
  std::uint64_t serial = 0;
  std::memcpy(&serial, &chunk->ref, sizeof serial);
  ChannelSuiteState& s = suite_state(host);
  auto it = s.out.find(serial);
  // The order matters: the loan's type may be read only once the serial has been found.
  if (it == s.out.end() ||
      !host.take_back("chunk", fourcc_text(it->second.channel_type) + " #" +
                                   std::to_string(serial))) {
    host.violation(
        "channel_checkin of a chunk that is not checked out (never, or "
        "already checked in)");
    return c.planned ? c.code : LR_ERR_BAD_CALLBACK_PARAM;
  }
  // A wrong reference is recorded, but the chunk is still taken back.
  if (channel != nullptr && channel->channel_type != it->second.channel_type) {
    host.violation("channel_checkin of a " +
                   fourcc_text(it->second.channel_type) +
                   " chunk under a reference to " + type);
  }
  // Must come before the erase, which invalidates `it`.
  if (it->second.rows != nullptr && !it->second.reused) {
    host.retire_rows(*it->second.rows);
  }
  s.out.erase(it);
  return c.code;
}

// The entries fill the struct by position, so their order must follow its members.
const lr_channel_suite kChannelSuite = {
    &sim_channel_count, &sim_channel_op2, &sim_channel_find,
    &sim_channel_checkout, &sim_channel_checkin};

}  // namespace

std::string fourcc_text(std::uint32_t code) {
  std::string text(4, ' ');
  // Takes the highest byte first: 0x44505448 gives "DPTH". Bytes outside 0x20 to 0x7E become '?',
  // which keeps ledger text printable.
  for (int i = 0; i < 4; ++i) {
    const char ch = char((code >> (24 - 8 * i)) & 0xFF);
    text[std::size_t(i)] = ch >= 0x20 && ch < 0x7F ? ch : '?';
  }
  return text;
}

// Switching reuse off forgets the kept rows but not the open loans; those keep their `reused`
// mark, so their checkin still does not retire the rows.
void set_chunk_reuse(Host& host, bool reuse) {
  ChannelSuiteState& s = suite_state(host);
  s.reuse = reuse;
  if (!reuse) s.kept.clear();
}

int chunks_checked_out(Host& host) {
  return int(suite_state(host).out.size());
}

void install_channel_suite(Host& host) {
  host.suites().add(LR_CHANNEL_SUITE, LR_CHANNEL_SUITE_VERSION, &kChannelSuite);
}

}  // namespace lumenrake::sim

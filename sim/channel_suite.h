#pragma once

#include <cstdint>
#include <string>

#include "lumenrake_host.h"

namespace lumenrake::sim {

class Host;

// The channel suite ("PF Quor Channel Suite" v1) over the project's
// auxiliary channels. Ledger entries, in the suite's order:
//   channel_count <param index>
//   channel_find <param index> <channel type>        e.g. channel_find 0 DPTH
//   channel_checkout <channel type> <data type> t=<time>
//   channel_checkin <channel type>
// Each is also a fault-plan key. A checkout hands out the chunk stored for
// the time (else the channel's default chunk; none: checkout fails with
// kErrNoChunk), laid out in fresh guarded rows; checkin poisons them, so a
// read after checkin shows in the output and a write in the pairing checks.
inline constexpr lr_err kErrNoChunk = 0x203;

// A four-character code as text ("DPTH").
std::string fourcc_text(std::uint32_t code);

// For benchmarks: checkouts of an unchanged chunk hand out the same rows
// again instead of laying out fresh ones, and checkin does not poison them,
// as a host hands out memory it already holds. Off by default.
void set_chunk_reuse(Host& host, bool reuse);

// Chunks checked out and not yet checked in.
int chunks_checked_out(Host& host);

}  // namespace lumenrake::sim

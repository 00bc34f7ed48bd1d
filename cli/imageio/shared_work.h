#pragma once

// One set of helper threads for the tool's parallel loops (chunk decodes,
// PNG bands, range passes), shared by every loop running at the time. A
// loop runs on the thread that starts it and on helpers that are idle while
// fewer loop threads run than there are cores, so that the frames of a
// sequence rendered side by side lend each other their cores: when one
// frame's decode ends, its cores go to the frames still decoding or
// encoding, instead of each frame keeping the share of the cores it was
// given at its start.

#include <functional>

namespace lumenrake::cli {

// Runs `work` on the calling thread and, beside it, on as many idle helpers
// as join, up to `most_threads` threads in all (0: one per core). Each
// thread calls `work` once; `work` takes the parts of the loop left (from
// an atomic counter, say) and returns when none is left, so a helper that
// joins late finds little or nothing to do. Returns when every call has
// returned. `work` must not throw.
void share_work(int most_threads, const std::function<void()>& work);

// The cores the helpers and the loops' own threads fill together.
int shared_work_cores();

}  // namespace lumenrake::cli

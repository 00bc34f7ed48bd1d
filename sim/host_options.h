#pragma once

#include <cstddef>

namespace lumenrake::sim {

// How strict a host session is about memory it hands out. The default is the
// strict host that tests use; tools that run the effect on real frames take
// for_tools(), which drops the checks whose cost grows with the frame and
// keeps the cheap ones (guard bytes, row padding, the world records, every
// pairing and loan check).
struct HostOptions {
  // Chunk rows given back at checkin stay poisoned, and are re-scanned after
  // every command, for this many later checkins before they are freed; a
  // late write into them is then reported. 0 frees them at checkin.
  std::size_t retired_chunks_kept = 64;
  // Fresh output worlds of the render commands are filled with a marker
  // value, so that a test sees which pixels the effect left alone. Without
  // it they start zeroed and are only written by the effect.
  bool mark_fresh_output = true;
  // Math callbacks (absolute value) are recorded in the ledger and consult
  // the fault plan like every other call. Off, they are answered as a
  // production host answers them: an effect calls them once per pixel
  // component, and the bookkeeping then costs many times the effect's own
  // render.
  bool record_math_calls = true;
  // Large blocks of host memory (worlds, chunk rows) ask for huge pages. A
  // session that keeps its worlds over many frames gains from them (fewer
  // faults, and the pages given back at its end far faster); one frame's
  // worlds, written once in bands on several threads, do not, and after a
  // pause huge pages come slowly on a machine that hands free memory back
  // to its host (sim/platform_posix.cpp).
  bool huge_pages = false;

  static HostOptions strict() { return {}; }
  static HostOptions for_tools() {
    HostOptions o;
    o.retired_chunks_kept = 0;
    o.mark_fresh_output = false;
    o.record_math_calls = false;
    return o;
  }
};

}  // namespace lumenrake::sim

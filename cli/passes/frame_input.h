#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "imageio/exr_facts.h"
#include "imageio/exr_input.h"
#include "imageio/pass_image.h"
#include "passes/channel_data.h"
#include "passes/channel_kinds.h"
#include "passes/memory_budget.h"
#include "passes/pass_mapping.h"

namespace lumenrake::cli {

// One frame's auxiliary channels, ready to hand to the host's layer.
struct FrameInput {
  int width = 0;
  int height = 0;
  std::vector<ChannelData> channels;
  // The file's windows and frame attributes, for outputs that keep them.
  std::optional<ExrFacts> facts;
  // What the pass mapping chose for the user (PassMapping::notes).
  std::vector<std::string> notes;
  // With FrameRequest::keep_file_planes: the file's own float values of the
  // passes that were converted on their way to the host (IDs, colour bytes,
  // the shared exponent), by file channel name.
  PassImage file_planes;
  // What is amiss in the passes read (PassMapping::warnings, Cryptomatte
  // IDs the manifest does not name), for messages().warning.
  std::vector<std::string> warnings;
  // The frame's share of the job's memory budget, while it is held.
  MemoryBudget::Hold memory;

  const ChannelData* find(std::uint32_t channel_type) const;
};

struct FrameRequest {
  const ChannelKind* shown = nullptr;  // must be mapped
  bool with_antialias = false;         // add the dpaa pass when mapped
  // Read only this layer row; the others stay zero. Nothing is read when
  // the row is outside the layer.
  std::optional<int> only_row;
  // What the job holds besides the channels, per layer pixel (the host's
  // worlds), for the memory estimate.
  std::uint64_t other_bytes_per_pixel = 0;
  // What one frame may need at most; frames beside it share `budget`, when
  // set, taking their estimate from it before they decode (in place of
  // `previous_hold`, with `before_memory_wait` called before a wait).
  std::uint64_t memory_limit = std::numeric_limits<std::uint64_t>::max();
  MemoryBudget* budget = nullptr;
  MemoryBudget::Hold* previous_hold = nullptr;
  std::function<void()> before_memory_wait;
  // For a single row: the address space its layer-sized channels may take.
  // They stay untouched but for the row and cost no memory, so by default
  // they may take what the system gives; a harness whose allocator counts
  // every allocation as memory sets this.
  std::uint64_t address_limit = std::numeric_limits<std::uint64_t>::max();
  // The threads whose scratch the memory estimate counts for the decode:
  // the frame's share of the cores when frames are decoded side by side,
  // 0 for one per core. The decode itself takes every helper the frames
  // beside it leave idle (imageio/shared_work.h), which join only while
  // fewer loop threads than cores run: the threads decoding at once, one
  // scratch each, are no more than the cores or the frames in flight,
  // whose shares count them together.
  int decode_threads = 0;
  // Byte buffers of an earlier frame, decoded into again where one has the
  // size a channel needs, so that a sequence faults its memory in once.
  // Those used are taken out.
  std::vector<std::vector<std::uint8_t>>* spare_bytes = nullptr;
  // Where no spare buffer fits, decode every row into pages fresh from the
  // system instead of a buffer zeroed first: they are zero until written,
  // and the decode threads fault them in side by side, where a zeroed
  // buffer has them all faulted in by the one thread that clears it. For
  // a job of one frame, whose buffers are not kept for another.
  bool fresh_pages = false;
  // Large fresh blocks ask for huge pages: for the frames a sequence's
  // range keeps for their render. A job of one frame does without, as the
  // decode threads fault its pages in side by side, as fast in small pages,
  // and after a pause huge pages come slowly on a machine that hands free
  // memory back to its host.
  bool huge_pages = false;
  // Channel types whose values the decode threads tally for the auto range
  // as they decode them (ChannelData::tally), for float passes decoded
  // straight.
  std::vector<std::uint32_t> tallied;
  // Keep the float planes of the converted passes (FrameInput::file_planes),
  // for a reader that shows the file's values beside the host's.
  bool keep_file_planes = false;
  // Checks what depends on the layer's size (the output format's limits)
  // before anything is decoded; throws to refuse.
  std::function<void(int width, int height)> before_decode;
};

// Maps the file's passes, reads only the channels the request needs and
// converts them. Before anything is decoded, adds up what the job will
// hold and refuses it when that exceeds the request's memory limit. Throws
// InputError naming the file when the shown channel has no pass or the
// estimate is too large.
FrameInput load_frame(const std::string& path, const MappingOptions& mapping,
                      const FrameRequest& request);

// The same from a file already open, for a command that reads it more than
// once.
FrameInput load_frame(const ExrFile& file, const MappingOptions& mapping,
                      const FrameRequest& request);

// The same from planes already in memory (the demo scene).
FrameInput frame_from_passes(const PassImage& passes, std::string_view source,
                             const MappingOptions& mapping,
                             const FrameRequest& request);
// The same with the file's passes mapped already (with their views).
FrameInput frame_from_mapped_passes(const PassImage& passes,
                                    std::string_view source,
                                    const PassMapping& mapped,
                                    const FrameRequest& request);

// Every n-th channel pixel across and down, out_width x out_height of them:
// the channel at a reduced rendering resolution. Point samples, so that IDs
// stay IDs. The result has the host's room around its rows, in zeroed
// memory of which only the rows sampled from `full`'s filled rows are
// written.
ChannelData decimate(const ChannelData& full, int n, int out_width,
                     int out_height);

}  // namespace lumenrake::cli

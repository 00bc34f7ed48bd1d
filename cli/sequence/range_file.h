#pragma once

// A shot's black and white points in a file: `lumenrake range` finds the
// range a sequence's render of all the shot's frames would share and
// writes it; every chunk of the shot reads it (`--range-from`), so that
// chunks rendered apart use the same points as one render of the whole.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/json.h"
#include "passes/channel_kinds.h"
#include "sequence/render_plan.h"
#include "sequence/shared_range.h"

namespace lumenrake::cli {

// What a range file holds: the shot's points for one channel and how they
// were found. The points are those a sequence's render of the same frames
// would take, to the last bit.
struct RangeFile {
  std::string input;       // the shot's pattern
  std::string channel;     // a popup channel's tool name
  bool antialias = false;  // ranged through the anti-aliased depth
  double clip_percent = 0;
  std::optional<double> black;  // both or neither
  std::optional<double> white;
  std::vector<int> frames_ranged;
  std::vector<FrameLeftOut> left_out;
};

// The file of a shared range that `plan` took over the frames of `input`.
RangeFile range_file_of(const SharedRange& shared, const std::string& input,
                        const RenderPlan& plan);
Json range_json(const RangeFile& file);

// Writes the file's JSON to `path` as every output is written: complete,
// or not at all. InputError naming it when it cannot be written.
void write_range_file(const std::string& path, const RangeFile& file);

// The range file at `path`. InputError naming it when it cannot be read,
// is not JSON, is of another schema or kind, or holds points that are not
// numbers within the effect's range (both, or both null).
RangeFile read_range_file(const std::string& path);

// For `--range-from`: the points of `file`, which must be for channel
// `kind` and, for depth, ranged as `antialias` asks. UsageError naming
// `path` when it is not.
void check_range_file_fits(const RangeFile& file, const std::string& path,
                           const ChannelKind& kind, bool antialias);

// What the file's points are: "black 5.02, white 30.98: the auto range of
// depth over 39 frames (0.1% left out at each end)"; for a file without
// points, that no frame had values to range.
std::string range_file_line(const RangeFile& file);

}  // namespace lumenrake::cli

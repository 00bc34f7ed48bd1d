#pragma once

// One auto range for a whole shot, so that it does not flicker: the lowest
// low and highest high of the frames' own ranges. A sequence's render
// computes it over its frames; `lumenrake range` computes it once for a
// shot and writes it to a range file, which every chunk of the shot reads
// (`--range-from`), so that chunks rendered apart use the same points.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/json.h"
#include "passes/channel_data.h"
#include "passes/channel_kinds.h"
#include "passes/frame_input.h"
#include "passes/pass_mapping.h"
#include "sequence/frame_jobs.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

// A frame that gave no values to the range: it could not be read.
struct FrameLeftOut {
  int frame = 0;
  std::string input;
  std::string reason;
};

struct ShotRange {
  // None when no frame read has a finite value in the ranged pass.
  std::optional<ValueRange> range;
  std::vector<int> frames_ranged;  // ascending
  std::vector<FrameLeftOut> left_out;  // ascending by frame
};

// Reads the ranged pass of each job's frame once, on `workers` threads
// (`request` says which channel is shown; its antialias and before_decode
// are set here), and merges the frames' own ranges. A frame that cannot be
// read (an InputError) is left out and named in `left_out`.
ShotRange shot_range(const std::vector<FrameJob>& jobs,
                     const MappingOptions& mapping, FrameRequest request,
                     const EffectOptions& effect, double clip_percent,
                     int workers);

// What a range file holds: the shot's points for one channel and how they
// were found. The points are those a sequence's render of the same frames
// would take, to the last bit.
struct RangeFile {
  std::string input;  // the shot's pattern
  std::string channel;  // a popup channel's tool name
  bool antialias = false;  // ranged through the anti-aliased depth
  double clip_percent = 0;
  std::optional<double> black;  // both or neither
  std::optional<double> white;
  std::vector<int> frames_ranged;
  std::vector<FrameLeftOut> left_out;
};

RangeFile range_file_of(const ShotRange& shot, const std::string& input,
                        const ChannelKind& kind, const EffectOptions& effect,
                        double clip_percent);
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

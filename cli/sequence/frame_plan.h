#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sequence/frame_jobs.h"

namespace lumenrake::cli {

struct FramePlan {
  std::vector<FrameJob> jobs;
  bool sequence = false;  // INPUT is a pattern: report frames by number
  // Frames found on disk: the numbers absent between the first and the last
  // ("5, 9-12"), or empty.
  std::string missing;
};

// The frames to render:
// - with --frames, the listed frames of the INPUT and OUTPUT patterns, every
//   input frame there (InputError naming the first missing one), or, with
//   `missing_fail_alone` (--keep-going), a missing one kept in the plan to
//   fail by itself when it is read;
// - without it, an INPUT pattern's frames as found on disk (InputError when
//   none are), with the gaps between them in `missing`;
// - a plain INPUT with an OUTPUT pattern: the frame number in the input's
//   name (its last run of digits), UsageError when it has none;
// - else the one plain job, frame 0.
// UsageError when a sequence's OUTPUT or the INPUT of --frames has no frame
// field.
FramePlan plan_frames(const std::string& input, const std::string& output,
                      const std::optional<std::string>& frames,
                      bool missing_fail_alone = false);

}  // namespace lumenrake::cli

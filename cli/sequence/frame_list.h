#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumenrake::cli {

// The most frames one list may name.
inline constexpr std::size_t kMaxListedFrames = 1000000;

// A frame list as --frames takes it: items separated by commas, each a
// frame "A", a range "A-B", or a range with a step "A-BxN" (A, A + N, ...
// up to B). Frames may be negative ("-5--1"). Gives the frames ascending,
// each once. Throws UsageError naming --frames when the text does not
// parse, a range runs backwards, a step is not positive, or the list names
// more than kMaxListedFrames frames.
std::vector<int> parse_frame_list(std::string_view text);

// Ascending frames as a list parse_frame_list takes back: "1-4,7,9-10";
// empty for none.
std::string frame_list_text(const std::vector<int>& ascending);
// A run of frame numbers, first to last.
struct FrameRun {
  long first = 0;
  long last = 0;
};

// The runs of consecutive numbers of ascending `frames`: 3, 7, 8, 9 gives
// 3 and 7-9.
std::vector<FrameRun> runs_of(const std::vector<int>& frames);

// The runs of numbers absent between ascending `frames`: 4, 10, 13 gives
// 5-9 and 11-12.
std::vector<FrameRun> gaps_between(const std::vector<int>& frames);

// The runs as messages name frames: "5, 9-12".
std::string frame_runs_text(const std::vector<FrameRun>& runs);

}  // namespace lumenrake::cli

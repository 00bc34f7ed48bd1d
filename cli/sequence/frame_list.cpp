/*
 * Converts between the text of a frame list, the sorted frame numbers and runs of consecutive
 * numbers. Parsing goes item by item, checks each range before expanding it, and sorts and removes
 * duplicates at the end. The functions that find runs and gaps rely on that ascending order and do
 * not sort for themselves.
 */
#include "sequence/frame_list.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "diagnostics/errors.h"

namespace lumenrake::cli {

namespace {

// Reads an integer (with an optional '-') at the front of `text` and
// drops it from there.
bool take_int(std::string_view& text, long long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // from_chars skips no spaces and takes no '+', so " 5" and "+5" are refused, as is a number too
  // large for long long.
  if (ec != std::errc() || ptr == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
  return true;
}

}  // namespace

std::vector<int> parse_frame_list(std::string_view text) {
  auto fail = [&](const std::string& why) -> UsageError {
    return UsageError("--frames " + std::string(text) + ": " + why);
  };
  const std::string expected =
      "expected frames such as 1-100, 1-100x2 or 1-10,15,20";
  std::vector<int> frames;
  std::string_view rest = text;
  if (rest.empty()) throw fail(expected);
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    long long first = 0, last = 0, step = 1;
    // take_int consumes a leading minus, so in "-5--1" it reads -5, the next '-' marks the range,
    // and the second call reads -1.
    if (!take_int(item, first)) throw fail(expected);
    last = first;
    if (!item.empty() && item.front() == '-') {
      item.remove_prefix(1);
      if (!take_int(item, last)) throw fail(expected);
      // A step is looked for only after a range, so "5x2" leaves "x2" behind and fails the check
      // for leftovers.
      if (!item.empty() && item.front() == 'x') {
        item.remove_prefix(1);
        if (!take_int(item, step)) throw fail(expected);
        if (step < 1) throw fail("the step after x must be 1 or more");
      }
    }
    if (!item.empty()) throw fail(expected);
    if (last < first) throw fail("a range runs from low to high");
    const long long lo = std::numeric_limits<int>::min();
    const long long hi = std::numeric_limits<int>::max();
    // With first <= last already known, these two comparisons put both ends within int, so the
    // subtraction below cannot overflow and the casts lose nothing.
    if (first < lo || last > hi) throw fail("frames beyond the range of int");
    // Counted before anything is stored, so a huge range costs no memory. 1-100x2 counts 99 / 2 +
    // 1 = 50. Frames named twice count twice here, since duplicates go only at the end.
    if ((last - first) / step + 1 >
        static_cast<long long>(kMaxListedFrames - frames.size())) {
      throw fail("more than " + std::to_string(kMaxListedFrames) + " frames");
    }
    for (long long f = first; f <= last; f += step)
      frames.push_back(static_cast<int>(f));
    if (comma == std::string_view::npos) break;
    // After a trailing comma `rest` is empty, and the next round refuses it because take_int finds
    // no number.
    rest.remove_prefix(comma + 1);
  }
  // Items may overlap or come in any order: "5,1-3,2" gives 1, 2, 3, 5. unique drops only
  // neighbouring equals, so the sort has to come first.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// Extends j while the next number is one higher, then starts again after it. A repeated number
// would begin a new run.
std::vector<FrameRun> runs_of(const std::vector<int>& frames) {
  std::vector<FrameRun> runs;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t j = i;
    // In long: the frame after INT_MAX is not an int.
    while (j + 1 < frames.size() &&
           frames[j + 1] == static_cast<long>(frames[j]) + 1)
      ++j;
    runs.push_back({frames[i], frames[j]});
    i = j + 1;
  }
  return runs;
}

std::vector<FrameRun> gaps_between(const std::vector<int>& frames) {
  std::vector<FrameRun> runs;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const long first = static_cast<long>(frames[i - 1]) + 1;
    const long last = static_cast<long>(frames[i]) - 1;
    // Neighbours such as 4 and 5 give first 5 and last 4, so no gap is recorded.
    if (first <= last) runs.push_back({first, last});
  }
  return runs;
}

std::string frame_runs_text(const std::vector<FrameRun>& runs) {
  std::string out;
  for (const FrameRun& run : runs) {
    // Appended piece by piece: GCC 12 misreports `"-" + string` as an
    // overlapping copy.
    if (!out.empty()) out.append(", ");
    out.append(std::to_string(run.first));
    if (run.last > run.first) out.append("-").append(std::to_string(run.last));
  }
  return out;
}

std::string frame_list_text(const std::vector<int>& ascending) {
  std::string out;
  for (const FrameRun& run : runs_of(ascending)) {
    // No space after the comma, unlike in frame_runs_text, because parse_frame_list refuses one.
    if (!out.empty()) out.append(",");
    out.append(std::to_string(run.first));
    if (run.last > run.first) out.append("-").append(std::to_string(run.last));
  }
  return out;
}

}  // namespace lumenrake::cli

/*
 * Decides which frames to render and pairs each with its input and output path. Plain inputs end
 * early with one job; patterns get their numbers from the --frames text or from a folder listing,
 * and one loop then turns the numbers into jobs. Both sources give ascending numbers, which the
 * search for gaps and the run summary depend on.
 */
#include "sequence/frame_plan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "diagnostics/errors.h"
#include "sequence/frame_list.h"
#include "sequence/frame_pattern.h"

namespace lumenrake::cli {

namespace {

namespace fs = std::filesystem;

// The frames whose files the pattern names in its folder: a name counts when
// the pattern gives back exactly that name for the number in it.
std::vector<int> frames_on_disk(const FramePattern& pattern) {
  // Only the last path component is matched. With the field in a folder name, the suffix contains
  // a '/', which no file name ends with, so no frames are found.
  const std::size_t slash = pattern.prefix.rfind('/');
  const fs::path folder = slash == std::string::npos
                              ? fs::path(".")
                              : fs::path(pattern.prefix.substr(0, slash + 1));
  const std::string stem_prefix = slash == std::string::npos
                                      ? pattern.prefix
                                      : pattern.prefix.substr(slash + 1);
  std::vector<int> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be listed says why, rather than that it holds no
  // frames.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw InputError(folder.string() + ": cannot list the folder (" +
                     ec.message() + ")");
  }
  // A folder that does not exist leaves `ec` set and skips the loop; plan_frames then reports that
  // no files match.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be longer than prefix and suffix together, so that at least one character is
    // left for the number and the two cannot overlap.
    if (name.size() <= stem_prefix.size() + pattern.suffix.size() ||
        !name.starts_with(stem_prefix) || !name.ends_with(pattern.suffix)) {
      continue;
    }
    const std::string_view number(
        name.data() + stem_prefix.size(),
        name.size() - stem_prefix.size() - pattern.suffix.size());
    int frame = 0;
    auto [ptr, err] =
        std::from_chars(number.data(), number.data() + number.size(), frame);
    if (err != std::errc() || ptr != number.data() + number.size()) continue;
    FramePattern local = pattern;
    local.prefix = stem_prefix;
    // The prefix is cut to the part after the folder, so path_for gives a bare file name to
    // compare. For shot.####.exr, "shot.0007.exr" passes but "shot.7.exr" does not: frame 7 would
    // later be read from the padded path.
    if (local.path_for(frame) == name) out.push_back(frame);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The last run of digits in a file name, without its folder.
std::optional<int> number_in_name(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  // Searches backwards through the whole name, extension included: "shot_v2.0045.exr" gives 45,
  // but "shot.0045.jp2" gives 2.
  const auto last = std::find_if(name.rbegin(), name.rend(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  if (last == name.rend()) return std::nullopt;
  const auto first = std::find_if(last, name.rend(), [](char c) {
    return !std::isdigit(static_cast<unsigned char>(c));
  });
  // The distance from a reverse iterator to rend() is the index just after its character. In
  // "a.0045.exr" the last digit is at 5 and the '.' before the run at 1, so the digits span 2 to
  // 6. A run at the start of the name gives 0.
  const char* begin = name.data() + (name.rend() - first);
  const char* end = name.data() + (name.rend() - last);
  int frame = 0;
  auto [ptr, err] = std::from_chars(begin, end, frame);
  // Digits too large for int count as no number.
  if (err != std::errc() || ptr != end) return std::nullopt;
  return frame;
}

}  // namespace

FramePlan plan_frames(const std::string& input, const std::string& output,
                      const std::optional<std::string>& frames,
                      bool missing_fail_alone) {
  const auto in = parse_frame_pattern(input);
  const auto out = parse_frame_pattern(output);
  FramePlan plan;
  // Without a pattern or a list there is exactly one job, and `sequence` stays false even when its
  // output name takes a number.
  if (!in && !frames) {
    if (!out) {
      plan.jobs.push_back({0, input, output});
      return plan;
    }
    const std::optional<int> number = number_in_name(input);
    if (!number) {
      throw UsageError(output +
                       ": a frame field in OUTPUT needs a frame "
                       "number in the name of " +
                       input + ", or an INPUT pattern such as shot.####.exr");
    }
    plan.jobs.push_back({*number, input, out->path_for(*number)});
    return plan;
  }
  if (!in)
    throw UsageError(input + ": --frames needs a # run or %04d in INPUT");
  if (!out) {
    throw UsageError(output + ": a sequence needs a # run or %04d in OUTPUT");
  }
  // Set even if the list or the folder yields a single frame.
  plan.sequence = true;
  std::vector<int> numbers;
  if (frames) {
    numbers = parse_frame_list(*frames);
  } else {
    numbers = frames_on_disk(*in);
    if (numbers.empty())
      throw InputError(input + ": no files match the pattern");
    // Gaps are worked out only for frames found on disk; numbers left out of --frames were left
    // out on purpose.
    plan.missing = frame_runs_text(gaps_between(numbers));
  }
  for (int frame : numbers) {
    FrameJob job{frame, in->path_for(frame), out->path_for(frame)};
    std::error_code ec;
    // Frames from the folder listing were just seen, so only listed ones are checked. With the
    // error_code, exists does not throw, and a path it cannot examine is reported as missing. The
    // throw drops the whole plan, so nothing is rendered when one input is absent.
    if (frames && !missing_fail_alone && !fs::exists(job.input, ec)) {
      throw InputError(job.input + ": no such file (frame " +
                       std::to_string(frame) + " of --frames " + *frames + ")");
    }
    plan.jobs.push_back(std::move(job));
  }
  return plan;
}

}  // namespace lumenrake::cli

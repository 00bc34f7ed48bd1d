// `lumenrake render`: one channel of a file (or of each frame of a
// sequence) through the effect, written as PNG or EXR.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "commands/options.h"
#include "commands/render_summary.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/id_colours.h"
#include "sequence/frame_jobs.h"
#include "sequence/frame_pattern.h"
#include "sequence/frame_plan.h"
#include "sequence/shot_range.h"
#include "session/black_white_points.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

int bits_for(const EffectOptions& options, const std::string& output) {
  const auto format = format_for_path(output);
  if (!format) throw UsageError(output + ": output must end in .png or .exr");
  const int bits = options.bits                  ? options.bits
                   : format == ImageFormat::kPng ? 8
                                                 : 32;
  if (format == ImageFormat::kPng && bits == 32) {
    throw UsageError("--bits 32: PNG holds 8 or 16 bits; write an .exr");
  }
  if (options.legacy && bits == 32) {
    throw UsageError("--legacy: the render command renders 8 and 16 bits only");
  }
  return bits;
}

std::string ranged_name(const EffectOptions& effect, const ChannelKind& kind,
                        const FrameInput& frame) {
  return ranged_channel(effect, kind, frame) == LR_CHANNEL_DEPTH_AA
             ? "anti-aliased depth"
             : std::string(kind.name);
}

// The channels the effect renders with red = green = blue.
bool renders_grey(const ChannelKind& kind) {
  switch (kind.channel_type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_OBJECT_ID:
    case LR_CHANNEL_COVERAGE:
    case LR_CHANNEL_MATERIAL_ID:
      return true;
    default:
      return false;
  }
}

bool is_id(const ChannelKind& kind) {
  return kind.channel_type == LR_CHANNEL_OBJECT_ID ||
         kind.channel_type == LR_CHANNEL_MATERIAL_ID;
}

}  // namespace

int run_render(const RenderOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const ChannelKind* kind = find_channel_kind(options.effect.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.effect.channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  const int bits = bits_for(options.effect, options.output);
  const EffectSettings base = settings_for(options.effect, *kind, bits);
  const PointPlan points = plan_points(options.effect, *kind);
  // --range-from: the shot's points, the same for every chunk of it.
  std::optional<RangeFile> shot_points;
  if (options.range_from) {
    const EffectOptions& e = options.effect;
    const char* other = e.black              ? "--black"
                        : e.white            ? "--white"
                        : !e.auto_range.empty() ? "--auto-range"
                        : e.range_per_frame  ? "--range-per-frame"
                                             : nullptr;
    if (other) {
      throw UsageError(std::string("--range-from: takes both points from the "
                                   "range file, so it does not go with ") +
                       other);
    }
    shot_points = read_range_file(*options.range_from);
    check_range_file_fits(*shot_points, *options.range_from, *kind,
                          e.antialias);
  }
  if (options.effect.id_colours && !is_id(*kind)) {
    throw UsageError(
        "--id-colours: colours object-id and material-id "
        "renders, not " +
        std::string(kind->name));
  }
  if (options.effect.grey) {
    if (format_for_path(options.output) != ImageFormat::kExr) {
      throw UsageError(
          "--grey: writes an EXR's one Y channel; a PNG of a "
          "grey render is greyscale already");
    }
    if (!renders_grey(*kind) || options.effect.id_colours) {
      throw UsageError(
          "--grey: the " + std::string(kind->name) +
          (options.effect.id_colours ? " render in ID colours" : " render") +
          " is not grey (depth, object-id, coverage and "
          "material-id are)");
    }
  }
  const MappingOptions mapping = mapping_options(options.source);
  const FramePlan plan = plan_frames(options.input, options.output,
                                     options.frames, options.keep_going);
  const std::vector<FrameJob>& jobs = plan.jobs;
  // Everything that can be known before decoding is checked first: no
  // output over an input, every output folder there and writable.
  refuse_outputs_over_inputs(jobs);
  for (const FrameJob& job : jobs) check_writable_target(job.output);
  const int workers = std::clamp(options.jobs ? options.jobs : core_count(), 1,
                                 static_cast<int>(jobs.size()));
  const EffectModule module(find_module(options.source.module));
  Messages& out = messages();
  out.set_quiet(options.quiet);
  auto inform = [&](const std::string& line) {
    if (!line.empty()) out.note(line);
  };
  if (!plan.missing.empty() && !options.quiet) {
    const bool one = plan.missing.find_first_of(",-") == std::string::npos;
    out.warning((one ? "frame " : "frames ") + plan.missing + " of " +
                options.input + (one ? " is" : " are") +
                " not on disk; rendering the " + std::to_string(jobs.size()) +
                " found (--frames chooses frames)");
  }

  FrameRequest request;
  request.shown = kind;
  request.with_antialias = kind->channel_type == LR_CHANNEL_DEPTH;
  // The frames in flight share the memory limit. Besides the channels a
  // frame holds the host's input and output worlds and, for an EXR of 8 or
  // 16 bits, float pixels to write.
  request.memory_limit =
      memory_limit(options.source) / static_cast<std::uint64_t>(workers);
  const int ds = options.effect.downsample;
  const std::uint64_t world = 4u * static_cast<std::uint64_t>(bits) / 8u;
  const bool float_copy =
      bits != 32 && format_for_path(options.output) == ImageFormat::kExr;
  request.other_bytes_per_pixel = (2 * world + (float_copy ? 16 : 0) +
                                   static_cast<std::uint64_t>(ds * ds) - 1) /
                                  static_cast<std::uint64_t>(ds * ds);
  request.before_decode = [&](int width, int height) {
    check_format_limits(options.output, (width + ds - 1) / ds,
                        (height + ds - 1) / ds);
  };
  // A sequence shares one range unless each frame is to have its own.
  const bool shared_range = points.source == PointSource::kAutoRange &&
                            !points.per_frame && jobs.size() > 1 &&
                            !shot_points;
  std::optional<ValueRange> sequence;
  int ranged_frames = 0;
  if (shared_range) {
    const ShotRange shot = shot_range(jobs, mapping, request, options.effect,
                                      points.clip_percent, workers);
    sequence = shot.range;
    ranged_frames = static_cast<int>(shot.frames_ranged.size());
    // With no frame read, the render names each frame's failure.
    if (!sequence && ranged_frames > 0) {
      out.warning(
          "--auto-range: no frame has finite values in the "
          "channel; black and white points left as they are");
    }
  }

  // One host session per worker, for all of its frames: a tool's session
  // frees the chunks given back instead of keeping them, and keeps its
  // worlds from one frame to the next; the worker decodes each frame into
  // the channel bytes of the one before.
  struct Worker {
    std::optional<EffectSession> session;
    std::vector<std::vector<std::uint8_t>> spare;
  };
  std::vector<FramePoints> frame_points(jobs.size());
  auto make_worker = [&]() -> FrameWorker {
    auto kept = std::make_shared<Worker>();
    return [&, kept](const FrameJob& job) {
      if (!kept->session) kept->session.emplace(module);
      EffectSession& session = *kept->session;
      FrameRequest reusing = request;
      reusing.spare_bytes = &kept->spare;
      FrameInput frame = load_frame(job.input, mapping, reusing);
      EffectSettings settings = base;
      settings.frame = job.frame;
      std::vector<std::string> notes;
      if (options.effect.id_colours && bits == 8 &&
          kind->channel_type == LR_CHANNEL_OBJECT_ID) {
        const ChannelData* ids = frame.find(LR_CHANNEL_OBJECT_ID);
        if (ids && holds_ids_above_a_byte(*ids))
          notes.push_back("--id-colours: " +
                          ids_above_a_byte_note(job.input, "--bits 16"));
      }
      const std::string ranged = ranged_name(options.effect, *kind, frame);
      if (shot_points) {
        if (shot_points->black) {
          settings.black = *shot_points->black;
          settings.white = *shot_points->white;
        }
        inform(range_file_line(*shot_points) + ", from " +
               *options.range_from);
      } else if (shared_range) {
        const std::string line =
            apply_points(points, ranged, sequence, settings);
        inform(line.empty() ? line
                            : line + " over " + std::to_string(ranged_frames) +
                                  (ranged_frames == 1 ? " frame" : " frames"));
      } else {
        const std::optional<ValueRange> range =
            points.source == PointSource::kAutoRange
                ? frame_range(options.effect, *kind, frame, points.clip_percent)
                : std::nullopt;
        if (points.source == PointSource::kAutoRange && !range) {
          notes.push_back("--auto-range: " + job.input +
                          " has no finite values in the " + ranged +
                          " pass; black and white points left as they are");
        }
        const std::string line = apply_points(points, ranged, range, settings);
        inform(jobs.size() > 1 && !line.empty()
                   ? "frame " + std::to_string(job.frame) + ": " + line
                   : line);
      }
      if (options.effect.antialias && request.with_antialias &&
          !frame.find(LR_CHANNEL_DEPTH_AA)) {
        std::erase_if(settings.user_set, [](const auto& set) {
          return set.second == "--antialias";
        });
        notes.push_back("--antialias: " + job.input +
                        " has no anti-aliased depth pass (map one with --map "
                        "dpaa=NAME)");
      }
      frame_points[static_cast<std::size_t>(&job - jobs.data())] = {
          settings.black, settings.white};
      // Written straight from the host's output world, unless the tool
      // colours the IDs afterwards. An EXR keeps the input's windows and
      // frame attributes.
      const std::optional<ExrFacts> facts = std::move(frame.facts);
      const std::vector<std::string> greyed = session.render_into(
          std::move(frame), settings, [&](const RenderedImage& image) {
            // Rendered: the channel bytes are kept for the next frame, or
            // with no next frame given back before the encoder needs its
            // memory.
            kept->spare = session.take_spare_bytes();
            if (jobs.size() == 1) kept->spare.clear();
            std::optional<ExrFacts> reduced;
            if (facts) reduced = facts->reduced(ds, image.width, image.height);
            ExrForm form;
            form.facts = reduced ? &*reduced : nullptr;
            form.grey = options.effect.grey;
            if (!options.effect.id_colours) {
              write_image(job.output, image, form);
              return;
            }
            RenderedImage coloured = image.owned();
            colour_ids(coloured);
            write_image(job.output, coloured, form);
          });
      notes.insert(notes.end(), greyed.begin(), greyed.end());
      for (const std::string& note : notes) out.warning(note);
    };
  };
  // Frames rendered side by side share the cores between their decodes and
  // encodes.
  const int frames_at_once =
      std::clamp(workers, 1, static_cast<int>(jobs.size()));
  const int share = std::max(1, core_count() / frames_at_once);
  set_exr_decode_threads(share);
  set_encode_threads(share);
  FrameRunOptions run;
  run.workers = workers;
  run.sequence = plan.sequence;
  // With --json, standard output holds the document alone: the frame
  // lines and summary are left out, and a terminal's progress line stays.
  run.quiet = options.quiet || (options.json && ::isatty(STDERR_FILENO) != 1);
  run.keep_going = options.keep_going;
  FrameRunReport report;
  run.report = &report;
  if (!options.json) {
    run_frame_jobs(jobs, make_worker, run);
    return 0;
  }
  std::exception_ptr failure;
  try {
    run_frame_jobs(jobs, make_worker, run);
  } catch (...) {
    failure = std::current_exception();
  }
  PointsUsed used;
  switch (points.source) {
    case PointSource::kAutoRange:
      used.source = shot_points     ? "range-from"
                    : shared_range  ? "auto-range"
                    : jobs.size() > 1 ? "auto-range-per-frame"
                                    : "auto-range";
      break;
    case PointSource::kAsked:
      used.source = "asked";
      break;
    case PointSource::kAsRendered:
      used.source = shot_points ? "range-from" : "as-rendered";
      break;
    case PointSource::kEffect:
      used.source = "effect";
      break;
  }
  if (used.source == "range-from") {
    used.black = shot_points->black;
    used.white = shot_points->white;
    used.ranged = shot_points->antialias ? "anti-aliased depth"
                                         : shot_points->channel;
  } else if (used.source == "asked") {
    used.black = options.effect.black;
    used.white = options.effect.white;
  } else if (used.source == "as-rendered") {
    used.black = 0.0;
    used.white = 1.0;
  } else if (used.source == "auto-range" && shared_range && sequence) {
    used.black = std::clamp(double(sequence->low), -kPointLimit, kPointLimit);
    used.white = std::clamp(double(sequence->high), -kPointLimit, kPointLimit);
  }
  if (used.source.starts_with("auto-range")) {
    used.ranged = options.effect.antialias && kind->channel_type ==
                                                  LR_CHANNEL_DEPTH
                      ? "anti-aliased depth"
                      : std::string(kind->name);
    used.frames_ranged = ranged_frames;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::fputs(render_summary(options, *kind, bits, plan, report, used,
                            frame_points, seconds)
                 .text()
                 .c_str(),
             stdout);
  std::fflush(stdout);
  if (failure) std::rethrow_exception(failure);
  return 0;
}

}  // namespace lumenrake::cli

// `lumenrake render`: one channel of a file (or of each frame of a
// sequence) through the effect, written as PNG or EXR.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/auto_range.h"
#include "core/errors.h"
#include "core/frame_pattern.h"
#include "core/id_colours.h"
#include "core/image_writers.h"
#include "lumenrake_host.h"
#include "tool/black_white_points.h"
#include "tool/effect_run.h"
#include "tool/effect_settings.h"
#include "tool/frame_jobs.h"
#include "tool/module_path.h"
#include "tool/options.h"
#include "tool/source_options.h"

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

// Prints each distinct warning or note once, however many frames give it.
class Warnings {
 public:
  void print(const std::vector<std::string>& warnings) {
    std::lock_guard lock(mutex_);
    for (const std::string& w : warnings) {
      if (seen_.insert(w).second)
        std::fprintf(stderr, "lumenrake: warning: %s\n", w.c_str());
    }
  }
  void note(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (seen_.insert(line).second)
      std::fprintf(stderr, "lumenrake: %s\n", line.c_str());
  }

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

// One auto range over every frame of a sequence, so that it does not
// flicker: the lowest low and highest high of the frames' own ranges. Each
// frame's ranged pass is read once more for it.
std::optional<ValueRange> sequence_range(const std::vector<FrameJob>& jobs,
                                         const MappingOptions& mapping,
                                         const EffectOptions& effect,
                                         const ChannelKind& kind,
                                         double clip_percent, int workers) {
  FrameRequest request;
  request.shown = &kind;
  request.with_antialias = effect.antialias;
  std::mutex mutex;
  std::optional<ValueRange> all;
  run_frame_jobs(
      jobs, workers,
      [&]() -> FrameWorker {
        return [&](const FrameJob& job) {
          const FrameInput frame = load_frame(job.input, mapping, request);
          const auto range = frame_range(effect, kind, frame, clip_percent);
          std::lock_guard lock(mutex);
          if (range) all = all ? merged(*all, *range) : *range;
        };
      },
      false);
  return all;
}

std::string ranged_name(const EffectOptions& effect, const ChannelKind& kind,
                        const FrameInput& frame) {
  return ranged_channel(effect, kind, frame) == LR_CHANNEL_DEPTH_AA
             ? "anti-aliased depth"
             : std::string(kind.name);
}

bool is_id(const ChannelKind& kind) {
  return kind.channel_type == LR_CHANNEL_OBJECT_ID ||
         kind.channel_type == LR_CHANNEL_MATERIAL_ID;
}

}  // namespace

int run_render(const RenderOptions& options) {
  const ChannelKind* kind = find_channel_kind(options.effect.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.effect.channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  const int bits = bits_for(options.effect, options.output);
  const EffectSettings base = settings_for(options.effect, *kind, bits);
  const PointPlan points = plan_points(options.effect, *kind);
  if (options.effect.id_colours && !is_id(*kind)) {
    throw UsageError(
        "--id-colours: colours object-id and material-id "
        "renders, not " +
        std::string(kind->name));
  }
  const MappingOptions mapping = mapping_options(options.source);
  const std::vector<FrameJob> jobs =
      plan_frames(options.input, options.output, options.frames);
  const EffectModule module(find_module(options.source.module));
  const int workers = options.jobs ? options.jobs : core_count();
  Warnings warnings;
  auto inform = [&](const std::string& line) {
    if (!options.quiet && !line.empty()) warnings.note(line);
  };

  // A sequence shares one range unless each frame is to have its own.
  const bool shared_range = points.source == PointSource::kAutoRange &&
                            !points.per_frame && jobs.size() > 1;
  std::optional<ValueRange> sequence;
  if (shared_range) {
    sequence = sequence_range(jobs, mapping, options.effect, *kind,
                              points.clip_percent, workers);
    if (!sequence) {
      warnings.print(
          {"--auto-range: no frame has finite values in the "
           "channel; black and white points left as they are"});
    }
  }

  FrameRequest request;
  request.shown = kind;
  request.with_antialias = kind->channel_type == LR_CHANNEL_DEPTH;
  // One host session per worker, for all of its frames: a tool's session
  // frees the chunks given back instead of keeping them, and keeps its
  // worlds from one frame to the next.
  auto make_worker = [&]() -> FrameWorker {
    auto kept = std::make_shared<std::optional<EffectRun>>();
    return [&, kept](const FrameJob& job) {
      if (!*kept) kept->emplace(module);
      EffectRun& session = **kept;
      FrameInput frame = load_frame(job.input, mapping, request);
      EffectSettings settings = base;
      settings.frame = job.frame;
      std::vector<std::string> notes;
      const std::string ranged = ranged_name(options.effect, *kind, frame);
      if (shared_range) {
        const std::string line =
            apply_points(points, ranged, sequence, settings);
        inform(line.empty()
                   ? line
                   : line + " over " + std::to_string(jobs.size()) + " frames");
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
      // Written straight from the host's output world, unless the tool
      // colours the IDs afterwards.
      const std::vector<std::string> greyed = session.render_into(
          std::move(frame), settings, [&](const RenderedImage& image) {
            if (!options.effect.id_colours) {
              write_image(job.output, image);
              return;
            }
            RenderedImage coloured = image.owned();
            colour_ids(coloured);
            write_image(job.output, coloured);
          });
      notes.insert(notes.end(), greyed.begin(), greyed.end());
      warnings.print(notes);
    };
  };
  run_frame_jobs(jobs, workers, make_worker,
                 options.frames.has_value() && !options.quiet);
  return 0;
}

}  // namespace lumenrake::cli

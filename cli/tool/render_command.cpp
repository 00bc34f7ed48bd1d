// `lumenrake render`: one channel of a file (or of each frame of a
// sequence) through the effect, written as PNG or EXR.
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "core/errors.h"
#include "core/frame_pattern.h"
#include "core/image_writers.h"
#include "lumenrake_host.h"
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

// Prints each distinct warning once, however many frames give it.
class Warnings {
 public:
  void print(const std::vector<std::string>& warnings) {
    std::lock_guard lock(mutex_);
    for (const std::string& w : warnings) {
      if (seen_.insert(w).second)
        std::fprintf(stderr, "lumenrake: warning: %s\n", w.c_str());
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

}  // namespace

int run_render(const RenderOptions& options) {
  const ChannelKind* kind = find_channel_kind(options.effect.channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + options.effect.channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  const int bits = bits_for(options.effect, options.output);
  const EffectSettings base = settings_for(options.effect, *kind, bits);
  const MappingOptions mapping = mapping_options(options.source);
  const std::vector<FrameJob> jobs =
      plan_frames(options.input, options.output, options.frames);
  const EffectModule module(find_module(options.source.module));

  FrameRequest request;
  request.shown = kind;
  request.with_antialias = kind->channel_type == LR_CHANNEL_DEPTH;
  request.want_range = options.effect.auto_range;
  Warnings warnings;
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
      apply_auto_range(options.effect, frame, job.input, settings, notes);
      if (options.effect.antialias && request.with_antialias &&
          !frame.find(LR_CHANNEL_DEPTH_AA)) {
        std::erase_if(settings.user_set, [](const auto& set) {
          return set.second == "--antialias";
        });
        notes.push_back("--antialias: " + job.input +
                        " has no anti-aliased depth pass (map one with --map "
                        "dpaa=NAME)");
      }
      // Written straight from the host's output world.
      const std::vector<std::string> greyed = session.render_into(
          std::move(frame), settings,
          [&](const RenderedImage& image) { write_image(job.output, image); });
      notes.insert(notes.end(), greyed.begin(), greyed.end());
      warnings.print(notes);
    };
  };
  const int workers = options.jobs ? options.jobs : core_count();
  run_frame_jobs(jobs, workers, make_worker, options.frames.has_value());
  return 0;
}

}  // namespace lumenrake::cli

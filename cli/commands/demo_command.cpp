// `lumenrake demo`: the built-in scene through every channel at every depth,
// a contact sheet of the 8-bit renders, and the readout at the centre.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "commands/options.h"
#include "diagnostics/errors.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/memory_estimate.h"
#include "picture/contact_sheet.h"
#include "picture/demo_scene.h"
#include "picture/label_font.h"
#include "picture/scene_size.h"
#include "picture/tile_caption.h"
#include "sequence/frame_jobs.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

constexpr int kDepths[] = {8, 16, 32};
constexpr int kDepthCount = 3;
// The unclamped colour is shown from 0 to 2, so that only the highlights
// clip.
constexpr double kColourWhite = 2.0;

std::string file_name(const ChannelKind& kind, int bits) {
  return std::string(kind.name) + "-" + std::to_string(bits) + "bit" +
         (bits == 32 ? ".exr" : ".png");
}

EffectSettings demo_settings(const ChannelKind& kind, const FrameInput& frame,
                             int bits) {
  EffectSettings s;
  s.popup = kind.popup;
  s.bits = bits;
  const ChannelData* depth = frame.find(LR_CHANNEL_DEPTH);
  const auto range =
      depth ? channel_range(*depth, 0.0) : std::optional<ValueRange>();
  if (kind.channel_type == LR_CHANNEL_DEPTH && range) {
    s.black = range->low;
    s.white = range->high;
  } else if (kind.channel_type == LR_CHANNEL_UNCLAMPED) {
    s.black = 0.0;
    s.white = kColourWhite;
  }
  return s;
}

void make_output_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw InputError(dir + ": cannot make the output directory (" +
                     ec.message() + ")");
  }
}

// What the demo's jobs share: the scene's frame for each channel, and the
// sheet's tiles and the readouts they fill in.
struct DemoRun {
  std::span<const ChannelKind> kinds = popup_channel_kinds();
  std::vector<FrameInput> frames;  // one per kind
  std::filesystem::path dir;
  int width = 0, height = 0;
  int encode_threads = 1;
  std::vector<SheetTile> tiles;
  std::vector<Readout> readouts;

  // One job per (channel, depth) render, then one readout per channel.
  std::size_t renders() const { return kinds.size() * kDepthCount; }
  std::size_t jobs() const { return renders() + kinds.size(); }
};

// Job `i` of the demo through `session`: a render written to its file (the
// 8-bit one also a tile of the sheet), or a channel's readout.
void run_demo_job(DemoRun& demo, EffectSession& session, std::size_t i) {
  if (i >= demo.renders()) {
    const std::size_t k = i - demo.renders();
    demo.readouts[k] = session.probe(
        demo.frames[k], demo_settings(demo.kinds[k], demo.frames[k], 8),
        demo.width / 2, demo.height / 2, Window::kLayer);
    return;
  }
  const std::size_t k = i / kDepthCount;
  const ChannelKind& kind = demo.kinds[k];
  const int bits = kDepths[i % kDepthCount];
  const EffectSettings settings = demo_settings(kind, demo.frames[k], bits);
  RenderOutcome outcome = session.render(demo.frames[k], settings);
  write_image((demo.dir / file_name(kind, bits)).string(), outcome.image, {},
              demo.encode_threads);
  if (bits == 8) {
    demo.tiles[k].image = std::move(outcome.image);
    demo.tiles[k].caption =
        tile_caption(kind, kind.name, session.as_rendered(settings), false, {});
  }
}

void print_summary(const DemoRun& demo, const std::string& module_path,
                   const std::string& output_dir) {
  std::printf("Effect module: %s\n", module_path.c_str());
  std::printf("Readout at the centre of the %d x %d demo scene:\n", demo.width,
              demo.height);
  for (std::size_t k = 0; k < demo.kinds.size(); ++k) {
    std::printf("  %-12s %s\n  %-12s %s\n",
                (std::string(demo.kinds[k].name) + ":").c_str(),
                demo.readouts[k].first.c_str(), "",
                demo.readouts[k].second.c_str());
  }
  std::printf("Wrote %zu renders and contact-sheet.png to %s\n", demo.renders(),
              output_dir.c_str());
}

// What one render job holds at most per scene pixel besides what the demo
// shares: the host's input and output worlds and the channel's copy at 32
// bits, the image taken from the output world, and its encoder's buffer.
constexpr std::uint64_t kRenderJobBytes = 5 * 16;

// The demo's memory, from a scene of a few pixels: what every job shares
// (the scene's float planes, each channel's frame, the sheet's 8-bit tiles,
// and the scenes written to EXR files) and what each render job holds.
// InputError when one job beside the shared part is above `limit`; else the
// jobs that fit side by side, at most `workers`.
int demo_workers(const DemoOptions& options, int width, int height, int workers,
                 std::uint64_t limit) {
  constexpr int kSide = 8;
  const PassImage small = make_demo_scene(kSide, kSide, 1);
  const auto small_pixels = static_cast<std::uint64_t>(kSide) * kSide;
  std::uint64_t frame_bytes = 0;
  for (const ChannelKind& kind : popup_channel_kinds()) {
    FrameRequest request;
    request.shown = &kind;
    for (const ChannelData& c :
         frame_from_passes(small, "demo scene", {}, request).channels)
      frame_bytes += c.storage_size() - 2 * c.room;
  }
  const std::uint64_t planes = small.planes.size();
  // A scene written to a file: a second set of planes while it is made,
  // two for the stereo render's views.
  const std::uint64_t written = (options.scene_exr.empty() ? 0 : 1) +
                                (options.cryptomatte_exr.empty() ? 0 : 1) +
                                (options.stereo_exr.empty() ? 0 : 2);
  const std::uint64_t shared_per_pixel =
      (planes * (1 + written)) * sizeof(float) + frame_bytes / small_pixels +
      4 * popup_channel_kinds().size();
  MemoryEstimate estimate(width, height);
  estimate.add_per_pixel(shared_per_pixel + kRenderJobBytes);
  estimate.check_for(limit, "--size " + options.size + ": the demo, which");
  const std::uint64_t one_job = estimate.pixels() * kRenderJobBytes;
  const std::uint64_t room = limit - estimate.total() + one_job;
  const auto fit = static_cast<int>(std::min<std::uint64_t>(
      room / std::max<std::uint64_t>(one_job, 1), std::uint64_t(workers)));
  return std::max(1, fit);
}

}  // namespace

int run_demo(const DemoOptions& options) {
  DemoRun demo;
  parse_scene_size(options.size, demo.width, demo.height);
  SourceOptions source;
  source.max_memory = options.max_memory;
  const std::uint64_t limit = memory_limit(source);
  const std::string module_path = find_module(options.module);
  const EffectModule module(module_path);
  // The sheet's font is found before anything is rendered or written.
  const LabelFont font(kSheetLabelPixels);
  const int workers =
      demo_workers(options, demo.width, demo.height,
                   options.jobs ? options.jobs : core_count(), limit);
  make_output_dir(options.output_dir);
  demo.dir = options.output_dir;
  // The renders are written side by side, each encode on a share of the
  // cores.
  demo.encode_threads = std::max(1, core_count() / workers);
  const PassImage scene = make_demo_scene(demo.width, demo.height, workers);
  if (!options.scene_exr.empty())
    write_pass_image_exr(options.scene_exr, scene);
  if (!options.cryptomatte_exr.empty()) {
    const CryptomatteRender crypto = cryptomatte_render(scene);
    write_pass_image_exr(options.cryptomatte_exr, crypto.planes,
                         crypto.attributes);
  }
  if (!options.stereo_exr.empty())
    write_pass_image_exr(options.stereo_exr, stereo_render(scene),
                         kStereoViews);
  for (const ChannelKind& kind : demo.kinds) {
    FrameRequest request;
    request.shown = &kind;
    demo.frames.push_back(frame_from_passes(scene, "demo scene", {}, request));
  }
  demo.tiles.resize(demo.kinds.size());
  demo.readouts.resize(demo.kinds.size());

  std::vector<FrameJob> jobs;
  for (std::size_t i = 0; i < demo.jobs(); ++i)
    jobs.push_back({static_cast<int>(i), "", ""});
  FrameRunOptions run;
  run.workers = workers;
  run_frame_jobs(
      jobs,
      [&]() -> FrameWorker {
        return [&, session = std::make_shared<EffectSession>(module)](
                   const FrameJob& job) {
          run_demo_job(demo, *session, static_cast<std::size_t>(job.frame));
        };
      },
      run);
  write_png((demo.dir / "contact-sheet.png").string(),
            make_contact_sheet(demo.tiles,
                               sheet_shrink(demo.width, demo.height), &font),
            demo.encode_threads);
  print_summary(demo, module_path, options.output_dir);
  return 0;
}

}  // namespace lumenrake::cli

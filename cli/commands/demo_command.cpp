// `lumenrake demo`: the built-in scene through every channel at every depth,
// a contact sheet of the 8-bit renders, and the readout at the centre.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "commands/options.h"
#include "diagnostics/errors.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "picture/contact_sheet.h"
#include "picture/demo_scene.h"
#include "picture/label_font.h"
#include "picture/scene_size.h"
#include "picture/tile_caption.h"
#include "sequence/frame_jobs.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"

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

}  // namespace

int run_demo(const DemoOptions& options) {
  int width = 0, height = 0;
  parse_scene_size(options.size, width, height);
  const std::string module_path = find_module(options.module);
  const EffectModule module(module_path);
  std::error_code ec;
  std::filesystem::create_directories(options.output_dir, ec);
  if (ec || !std::filesystem::is_directory(options.output_dir)) {
    throw InputError(options.output_dir +
                     ": cannot make the output directory (" + ec.message() +
                     ")");
  }
  const int workers = options.jobs ? options.jobs : core_count();
  // The renders are written side by side, each encode on a share of the
  // cores.
  const int encode_threads = std::max(1, core_count() / workers);
  const PassImage scene = make_demo_scene(width, height, workers);
  if (!options.scene_exr.empty())
    write_pass_image_exr(options.scene_exr, scene);

  const auto kinds = popup_channel_kinds();
  std::vector<FrameInput> frames;
  for (const ChannelKind& kind : kinds) {
    FrameRequest request;
    request.shown = &kind;
    frames.push_back(frame_from_passes(scene, "demo scene", {}, request));
  }

  // One job per (channel, depth) render, then one readout per channel.
  const std::size_t renders = kinds.size() * kDepthCount;
  std::vector<FrameJob> jobs;
  for (std::size_t i = 0; i < renders + kinds.size(); ++i) {
    jobs.push_back({static_cast<int>(i), "", ""});
  }
  std::vector<SheetTile> tiles(kinds.size());
  std::vector<Readout> readouts(kinds.size());
  const std::filesystem::path dir(options.output_dir);
  auto make_worker = [&]() -> FrameWorker {
    auto run = std::make_shared<EffectSession>(module);
    return [&, run](const FrameJob& job) {
      const std::size_t i = static_cast<std::size_t>(job.frame);
      if (i >= renders) {
        const std::size_t k = i - renders;
        readouts[k] =
            run->probe(frames[k], demo_settings(kinds[k], frames[k], 8),
                       width / 2, height / 2, Window::kLayer);
        return;
      }
      const std::size_t k = i / kDepthCount;
      const int bits = kDepths[i % kDepthCount];
      RenderOutcome outcome =
          run->render(frames[k], demo_settings(kinds[k], frames[k], bits));
      write_image((dir / file_name(kinds[k], bits)).string(), outcome.image, {},
                  encode_threads);
      if (bits == 8) {
        tiles[k].image = std::move(outcome.image);
        tiles[k].caption = tile_caption(
            kinds[k], kinds[k].name,
            run->as_rendered(demo_settings(kinds[k], frames[k], bits)), false,
            {});
      }
    };
  };
  FrameRunOptions run;
  run.workers = workers;
  run_frame_jobs(jobs, make_worker, run);
  const LabelFont font(kSheetLabelPixels);
  write_png((dir / "contact-sheet.png").string(),
            make_contact_sheet(tiles, sheet_shrink(width, height), &font),
            encode_threads);

  std::printf("Effect module: %s\n", module_path.c_str());
  std::printf("Readout at the centre of the %d x %d demo scene:\n", width,
              height);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    std::printf("  %-12s %s\n  %-12s %s\n",
                (std::string(kinds[k].name) + ":").c_str(),
                readouts[k].first.c_str(), "", readouts[k].second.c_str());
  }
  std::printf("Wrote %zu renders and contact-sheet.png to %s\n", renders,
              options.output_dir.c_str());
  return 0;
}

}  // namespace lumenrake::cli

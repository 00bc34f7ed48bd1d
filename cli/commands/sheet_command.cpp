// `lumenrake sheet INPUT`: every channel the file holds through the effect
// at 8 bits, on one contact sheet with the channel's name, the range used
// and its file channels under each tile.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands/options.h"
#include "commands/single_file.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/display_window.h"
#include "imageio/exr_input.h"
#include "imageio/image_writers.h"
#include "lumenrake_host.h"
#include "passes/id_colours.h"
#include "passes/memory_estimate.h"
#include "passes/pass_mapping.h"
#include "picture/contact_sheet.h"
#include "picture/label_font.h"
#include "picture/tile_caption.h"
#include "sequence/frame_jobs.h"
#include "session/black_white_points.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/no_channel_output.h"
#include "session/source_options.h"

namespace lumenrake::cli {

namespace {

// Per layer pixel, for the memory estimate: the largest channel a tile
// converts (and the host copies on checkout), and a kept tile (8-bit RGBA).
constexpr std::uint64_t kSheetChannelBytes = 12;
constexpr std::uint64_t kSheetTileBytes = 4;

// One tile to render: the popup channel, and whether through the
// anti-aliased depth.
struct TilePlan {
  const ChannelKind* kind;
  bool antialias;
  const MappedPass* pass;  // the file channels shown
};

std::string default_output(const std::string& input) {
  return std::filesystem::path(input).stem().string() + "-sheet.png";
}

}  // namespace

int run_sheet(const SheetOptions& options) {
  const std::string output =
      options.output.empty() ? default_output(options.input) : options.output;
  if (format_for_path(output) != ImageFormat::kPng)
    throw UsageError(output + ": the sheet is a .png");
  refuse_outputs_over_inputs({{0, options.input, output}});
  check_writable_target(output);
  EffectOptions effect;
  effect.auto_range = options.auto_range;
  effect.id_colours = options.id_colours;
  const MappingOptions mapping = mapping_options(options.source);

  // One open for the headers and the pixels.
  const auto opened = open_single_file(options.input);
  const ExrFile& file = *opened;
  const PassMapping mapped =
      map_passes(file.channel_names(), mapping, options.input);
  std::vector<TilePlan> plans;
  std::vector<std::string> wanted;
  for (const ChannelKind& kind : popup_channel_kinds()) {
    const MappedPass* pass = mapped.find(kind);
    if (!pass) continue;
    plans.push_back({&kind, false, pass});
    wanted.insert(wanted.end(), pass->sources.begin(), pass->sources.end());
    const MappedPass* aa = mapped.find(*find_channel_kind("dpaa"));
    if (kind.channel_type == LR_CHANNEL_DEPTH && aa) {
      plans.push_back({&kind, true, aa});
      wanted.insert(wanted.end(), aa->sources.begin(), aa->sources.end());
    }
  }
  if (plans.empty()) {
    throw InputError(options.input +
                     ": no pass maps to a channel (see `lumenrake channels`)");
  }
  // The file is read once into float planes; each tile converts the passes
  // it needs and renders them through the host's worlds (8-bit input and
  // output, and the channel copied on checkout), and each tile is kept.
  const ExrFile::Layer layer = file.layer_of(wanted);
  MemoryEstimate estimate(layer.width, layer.height);
  estimate.add_float_planes(wanted.size());
  HostHolds holds;
  holds.bits = 8;
  holds.channel_copies = 2 * kSheetChannelBytes;
  holds.kept_images = kSheetTileBytes * plans.size();
  estimate.add_per_pixel(bytes_per_pixel(holds));
  // With --full-frame each tile is the display window's size while it is
  // rendered and kept.
  const std::optional<ExrFacts> in_frame =
      options.full_frame ? std::optional(file.facts_of(wanted)) : std::nullopt;
  int tile_width = layer.width, tile_height = layer.height;
  if (in_frame) {
    const FrameSize size = display_size(*in_frame);
    if (size.width > kMaxFrameSide || size.height > kMaxFrameSide) {
      throw InputError("--full-frame: the display window of " + options.input +
                       " is " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ", more than the " +
                       std::to_string(kMaxFrameSide) +
                       " pixels each way the tool writes");
    }
    tile_width = static_cast<int>(size.width);
    tile_height = static_cast<int>(size.height);
    estimate.add(static_cast<std::uint64_t>(size.width) *
                 static_cast<std::uint64_t>(size.height) * kSheetTileBytes *
                 (1 + plans.size()));
  }
  estimate.check(memory_limit(options.source), options.input, "the sheet",
                 false);
  const PassImage passes = read_exr(file, wanted);
  const LabelFont font(kSheetLabelPixels);
  const EffectModule module(find_module(options.source.module));
  EffectSession run(module);
  std::optional<RenderedImage> fill;
  if (in_frame)
    fill = no_channel_output(run, settings_for(effect, *plans[0].kind, 8));

  std::vector<SheetTile> tiles;
  for (const TilePlan& plan : plans) {
    const ChannelKind& kind = *plan.kind;
    FrameRequest request;
    request.shown = &kind;
    request.with_antialias = plan.antialias;
    const FrameInput frame =
        frame_from_passes(passes, options.input, mapping, request);
    EffectOptions tile_effect = effect;
    tile_effect.antialias = plan.antialias;
    EffectSettings settings = settings_for(tile_effect, kind, 8);
    settings.user_set.clear();  // nothing here is the user's to warn about
    const PointPlan points = plan_points(tile_effect, kind);
    const std::string shown =
        plan.antialias ? "depth, anti-aliased" : std::string(kind.name);
    const auto range =
        points.source == PointSource::kAutoRange
            ? frame_range(tile_effect, kind, frame, points.clip_percent)
            : std::nullopt;
    apply_points(points, shown, range, settings);
    SheetTile tile;
    tile.image = run.render(frame, settings).image;
    const bool coloured =
        options.id_colours && (kind.channel_type == LR_CHANNEL_OBJECT_ID ||
                               kind.channel_type == LR_CHANNEL_MATERIAL_ID);
    if (coloured) colour_ids(tile.image);
    if (in_frame) tile.image = in_display_window(tile.image, *fill, *in_frame);
    const ChannelData* ids = frame.find(LR_CHANNEL_OBJECT_ID);
    if (coloured && ids && holds_ids_above_a_byte(*ids)) {
      messages().warning(
          "--id-colours: " +
          ids_above_a_byte_note(options.input, "lumenrake render --bits 16"));
    }
    tile.caption = tile_caption(kind, shown, run.as_rendered(settings),
                                coloured, plan.pass->sources);
    tiles.push_back(std::move(tile));
  }
  write_png(output, make_contact_sheet(
                        tiles, sheet_shrink(tile_width, tile_height), &font));
  if (!options.quiet) {
    std::printf("Wrote %s: %zu %s of %s\n", printable(output).c_str(),
                tiles.size(), tiles.size() == 1 ? "channel" : "channels",
                printable(options.input).c_str());
  }
  return 0;
}

}  // namespace lumenrake::cli

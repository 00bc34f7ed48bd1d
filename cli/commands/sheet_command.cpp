// `lumenrake sheet INPUT`: every channel the file holds through the effect
// at 8 bits, on one contact sheet with the channel's name, the range used
// and its file channels under each tile.
#include <algorithm>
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
#include "sequence/point_words.h"
#include "sequence/range_file.h"
#include "sequence/render_plan.h"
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

// The tiles of every channel the file's passes map to, in popup order (the
// anti-aliased depth after the depth), and the file channels they read.
struct SheetPlan {
  PassMapping mapped;  // which the tiles' passes point into
  std::vector<TilePlan> tiles;
  std::vector<std::string> wanted;
};

// A tile's picture: the layer, or with --full-frame the display window.
struct TileFrame {
  std::optional<ExrFacts> facts;  // with --full-frame
  int width = 0, height = 0;
};

std::string default_output(const std::string& input) {
  return std::filesystem::path(input).stem().string() + "-sheet.png";
}

// The output path, checked before the input is read.
std::string sheet_output(const SheetOptions& options) {
  const std::string output =
      options.output.empty() ? default_output(options.input) : options.output;
  if (format_for_path(output) != ImageFormat::kPng)
    throw UsageError(output + ": the sheet is a .png");
  refuse_outputs_over_inputs({{0, options.input, output}});
  check_writable_target(output);
  return output;
}

SheetPlan plan_tiles(const ExrFile& file, const MappingOptions& mapping,
                     const std::string& input) {
  SheetPlan plan;
  plan.mapped = map_passes(channel_set(file.info()), mapping, input);
  const PassMapping& mapped = plan.mapped;
  auto add = [&](const ChannelKind& kind, bool antialias,
                 const MappedPass* pass) {
    plan.tiles.push_back({&kind, antialias, pass});
    plan.wanted.insert(plan.wanted.end(), pass->sources.begin(),
                       pass->sources.end());
  };
  for (const ChannelKind& kind : popup_channel_kinds()) {
    const MappedPass* pass = mapped.find(kind);
    if (!pass) continue;
    add(kind, false, pass);
    const MappedPass* aa = mapped.find(*find_channel_kind("dpaa"));
    if (kind.channel_type == LR_CHANNEL_DEPTH && aa) add(kind, true, aa);
  }
  if (plan.tiles.empty()) {
    throw InputError(input +
                     ": no pass maps to a channel (see `lumenrake channels`)");
  }
  return plan;
}

// The file is read once into float planes; each tile converts the passes
// it needs and renders them through the host's worlds (8-bit input and
// output, and the channel copied on checkout), and each tile is kept. With
// --full-frame each tile is the display window's size while it is rendered
// and kept. InputError above the memory limit.
TileFrame check_sheet_memory(const ExrFile& file, const SheetPlan& plan,
                             const SheetOptions& options) {
  const ExrFile::Layer layer = file.layer_of(plan.wanted);
  MemoryEstimate estimate(layer.width, layer.height);
  estimate.add_float_planes(plan.wanted.size());
  HostHolds holds;
  holds.bits = 8;
  holds.channel_copies = 2 * kSheetChannelBytes;
  holds.kept_images = kSheetTileBytes * plan.tiles.size();
  estimate.add_per_pixel(bytes_per_pixel(holds));
  TileFrame frame{std::nullopt, layer.width, layer.height};
  if (options.full_frame) {
    frame.facts = file.facts_of(plan.wanted);
    const FrameSize size = display_size(*frame.facts);
    if (size.width > kMaxFrameSide || size.height > kMaxFrameSide) {
      throw InputError("--full-frame: the display window of " + options.input +
                       " is " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ", more than the " +
                       std::to_string(kMaxFrameSide) +
                       " pixels each way the tool writes");
    }
    frame.width = static_cast<int>(size.width);
    frame.height = static_cast<int>(size.height);
    estimate.add(static_cast<std::uint64_t>(size.width) *
                 static_cast<std::uint64_t>(size.height) * kSheetTileBytes *
                 (1 + plan.tiles.size()));
  }
  // The decoding threads' buffers, the headers, and the sheet itself: a
  // cell per tile of the shrunk tile and its caption (a few lines of
  // kSheetLabelPixels, and as wide as the text needs).
  estimate.add(file.decode_bytes(plan.wanted, 0, layer.height));
  estimate.add(file.header_bytes());
  const int shrink = sheet_shrink(frame.width, frame.height);
  const auto cell_w = static_cast<std::uint64_t>(
      std::max(frame.width / shrink, 24 * kSheetLabelPixels) + kSheetGap);
  const auto cell_h = static_cast<std::uint64_t>(
      std::max(1, frame.height / shrink) + 5 * kSheetLabelPixels + kSheetGap);
  estimate.add(cell_w * cell_h * kSheetTileBytes * (plan.tiles.size() + 1));
  estimate.check_for(memory_limit(options.source),
                     options.input + ": the sheet");
  file.check_claims(plan.wanted);
  return frame;
}

// Everything a sheet's tiles share.
struct TileRun {
  EffectSession* session;
  const PassImage* passes;
  MappingOptions mapping;
  const PassMapping* mapped;  // the file's passes, with their views
  EffectOptions effect;
  std::string input;
  const TileFrame* frame;
  std::optional<RenderedImage> fill;  // with --full-frame
  // --range-from: the shot's points, for the tile of their channel.
  std::optional<RangeFile> shot_points;
};

bool takes_shot_points(const TileRun& run, const TilePlan& tile) {
  return run.shot_points && tile.kind->name == run.shot_points->channel &&
         tile.antialias == run.shot_points->antialias;
}

SheetTile render_tile(TileRun& run, const TilePlan& tile) {
  const ChannelKind& kind = *tile.kind;
  EffectOptions tile_effect = run.effect;
  tile_effect.antialias = tile.antialias;
  const RenderPlan plan = RenderPlan::for_channel(tile_effect, kind, 8);
  FrameRequest request = plan.request();
  request.with_antialias = tile.antialias;
  const FrameInput frame =
      frame_from_mapped_passes(*run.passes, run.input, *run.mapped, request);
  for (const std::string& w : frame.warnings) messages().warning(w);
  EffectSettings settings = plan.settings;
  settings.user_set.clear();  // nothing here is the user's to warn about
  const std::string shown =
      tile.antialias ? "depth, anti-aliased" : std::string(kind.name);
  if (!takes_shot_points(run, tile)) {
    apply_points(plan.points, shown, plan.own_range(frame), settings);
  } else if (run.shot_points->black) {
    settings.black = *run.shot_points->black;
    settings.white = *run.shot_points->white;
  }
  SheetTile out;
  out.image = run.session->render(frame, settings).image;
  if (plan.in_id_colours) colour_ids(out.image);
  if (run.frame->facts)
    out.image = in_display_window(out.image, *run.fill, *run.frame->facts);
  if (plan.ids_lost_at_8_bits(frame)) {
    messages().warning(
        "--id-colours: " +
        ids_above_a_byte_note(run.input, "lumenrake render --bits 16"));
  }
  // IDs from a Cryptomatte layer are captioned with the layer.
  const std::vector<std::string> sources =
      tile.pass->crypto
          ? std::vector<std::string>{tile.pass->crypto->name + " (Cryptomatte)"}
          : tile.pass->sources;
  out.caption = tile_caption(kind, shown, run.session->as_rendered(settings),
                             plan.in_id_colours, sources);
  return out;
}

}  // namespace

int run_sheet(const SheetOptions& options) {
  const std::string output = sheet_output(options);
  TileRun run;
  run.effect.auto_range = options.auto_range;
  run.effect.id_colours = options.id_colours;
  run.mapping = mapping_options(options.source);
  run.input = options.input;
  if (options.range_from) {
    if (!options.auto_range.empty()) {
      throw UsageError(
          "--range-from: takes the points from the range file, so it does "
          "not go with --auto-range");
    }
    run.shot_points = read_range_file(*options.range_from);
  }

  // One open for the headers and the pixels.
  const auto opened = open_single_file(options.input);
  const ExrFile& file = *opened;
  const SheetPlan plan = plan_tiles(file, run.mapping, options.input);
  if (run.shot_points && std::none_of(plan.tiles.begin(), plan.tiles.end(),
                                      [&](const TilePlan& tile) {
                                        return takes_shot_points(run, tile);
                                      })) {
    throw InputError("--range-from " + *options.range_from + ": " +
                     options.input + " has no " +
                     (run.shot_points->antialias ? "anti-aliased depth"
                                                 : run.shot_points->channel) +
                     " pass for the range file's points");
  }
  run.mapped = &plan.mapped;
  const TileFrame frame = check_sheet_memory(file, plan, options);
  if (!options.quiet) {
    for (const std::string& note : plan.mapped.notes) messages().note(note);
  }
  run.frame = &frame;
  const PassImage passes = read_exr(file, plan.wanted);
  run.passes = &passes;
  const LabelFont font(kSheetLabelPixels);
  const EffectModule module(find_module(options.source.module));
  EffectSession session(module);
  run.session = &session;
  if (frame.facts) {
    run.fill = no_channel_output(
        session, settings_for(run.effect, *plan.tiles[0].kind, 8));
  }

  std::vector<SheetTile> tiles;
  for (const TilePlan& tile : plan.tiles)
    tiles.push_back(render_tile(run, tile));
  write_png(output, make_contact_sheet(
                        tiles, sheet_shrink(frame.width, frame.height), &font));
  if (!options.quiet) {
    std::printf("Wrote %s: %zu %s of %s\n", printable(output).c_str(),
                tiles.size(), tiles.size() == 1 ? "channel" : "channels",
                printable(options.input).c_str());
  }
  return 0;
}

}  // namespace lumenrake::cli

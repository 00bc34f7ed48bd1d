/*
 * Turns the effect options into a checked plan for a render, then answers from it what each frame
 * needs. for_output checks the options against the output's format and fills the plan through
 * for_channel, which makes no format checks itself. Per frame, request says which passes to decode
 * and tally, own_range gives the range to apply, and finish hands over the rendered image,
 * coloured first when IDs are shown in colour. These later steps do not change the plan.
 */
#include "sequence/render_plan.h"

#include "diagnostics/errors.h"
#include "lumenrake_host.h"
#include "passes/id_colours.h"
#include "session/effect_settings.h"

namespace lumenrake::cli {

namespace {

const ChannelKind& shown_kind(const std::string& channel) {
  const ChannelKind* kind = find_channel_kind(channel);
  if (!kind || kind->popup == 0) {
    throw UsageError("-c " + channel + ": not one of " +
                     std::string(popup_channel_names()));
  }
  return *kind;
}

int bits_for(const EffectOptions& options, ImageFormat format) {
  // Zero bits means the option was not given: a PNG then takes 8 and an EXR 32.
  const int bits = options.bits                  ? options.bits
                   : format == ImageFormat::kPng ? 8
                                                 : 32;
  if (format == ImageFormat::kPng && bits == 32) {
    throw UsageError("--bits 32: PNG holds 8 or 16 bits; write an .exr");
  }
  // Checks the depth as resolved above, so --legacy with an .exr and no --bits is judged at 32.
  check_legacy_bits(options.legacy, bits);
  return bits;
}

void check_grey(const EffectOptions& options, const ChannelKind& kind,
                ImageFormat format) {
  if (!options.grey) return;
  if (format != ImageFormat::kExr) {
    throw UsageError(
        "--grey: writes an EXR's one Y channel; a PNG of a "
        "grey render is greyscale already");
  }
  // ID colours rule out grey even for object-id and material-id, which are grey without them.
  if (!kind.renders_grey || options.id_colours) {
    throw UsageError(
        "--grey: the " + std::string(kind.name) +
        (options.id_colours ? " render in ID colours" : " render") +
        " is not grey (depth, object-id, coverage and "
        "material-id are)");
  }
}

}  // namespace

RenderPlan RenderPlan::for_output(const EffectOptions& effect,
                                  const std::string& output) {
  const ChannelKind& kind = shown_kind(effect.channel);
  const auto format = format_for_path(output);
  if (!format) throw UsageError(output + ": output must end in .png or .exr");
  RenderPlan plan = for_channel(effect, kind, bits_for(effect, *format));
  // for_channel quietly drops --id-colours for a channel without IDs, so this check is what tells
  // the user.
  if (effect.id_colours && !kind.is_id) {
    throw UsageError(
        "--id-colours: colours object-id and material-id "
        "renders, not " +
        std::string(kind.name));
  }
  check_grey(effect, kind, *format);
  plan.grey = effect.grey;
  return plan;
}

RenderPlan RenderPlan::for_channel(const EffectOptions& effect,
                                   const ChannelKind& kind, int bits) {
  RenderPlan plan;
  // Keeps the address, so `kind` must outlive the plan and its copies.
  plan.kind = &kind;
  plan.bits = bits;
  plan.effect = effect;
  plan.settings = settings_for(effect, kind, bits);
  plan.points = plan_points(effect, kind);
  plan.in_id_colours = effect.id_colours && kind.is_id;
  return plan;
}

FrameRequest RenderPlan::request() const {
  FrameRequest request;
  request.shown = kind;
  // Asked for on every depth render, whether or not --antialias was given; only the tally below
  // depends on that option.
  request.with_antialias = kind->channel_type == LR_CHANNEL_DEPTH;
  // The ranged pass is tallied as it is decoded.
  if (auto_range()) {
    // With anti-aliasing both depth passes are tallied, because ranged_channel picks between them
    // only once the frame is at hand.
    request.tallied.push_back(kind->channel_type);
    if (request.with_antialias && effect.antialias)
      request.tallied.push_back(LR_CHANNEL_DEPTH_AA);
  }
  return request;
}

std::string RenderPlan::ranged_name(const FrameInput& frame) const {
  return ranged_channel(effect, *kind, frame) == LR_CHANNEL_DEPTH_AA
             ? "anti-aliased depth"
             : std::string(kind->name);
}

std::optional<ValueRange> RenderPlan::own_range(const FrameInput& frame) const {
  if (!auto_range()) return std::nullopt;
  return frame_range(effect, *kind, frame, points.clip_percent);
}

bool RenderPlan::ids_lost_at_8_bits(const FrameInput& frame) const {
  // Only object IDs shown in colour at 8 bits are looked at; other renders, and a frame without
  // that channel, give false.
  if (!in_id_colours || bits != 8 || kind->channel_type != LR_CHANNEL_OBJECT_ID)
    return false;
  const ChannelData* ids = frame.find(LR_CHANNEL_OBJECT_ID);
  return ids && holds_ids_above_a_byte(*ids);
}

void RenderPlan::finish(
    const RenderedImage& image,
    const std::function<void(const RenderedImage&)>& use) const {
  if (!in_id_colours) {
    use(image);
    return;
  }
  // Colours an owned copy, so the caller's image keeps its IDs. The copy ends with this call, so
  // `use` must not hold on to the reference it is given.
  RenderedImage coloured = image.owned();
  colour_ids(coloured);
  use(coloured);
}

}  // namespace lumenrake::cli

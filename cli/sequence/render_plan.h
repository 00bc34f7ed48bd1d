#pragma once

// What one render asks of every frame it renders, checked before any frame
// is read: the shown channel, the bits, the effect's settings, where the
// black and white points come from, and what the tool does to the rendered
// image (ID colours, one grey channel).

#include <functional>
#include <optional>
#include <string>

#include "imageio/image_writers.h"
#include "imageio/rendered_image.h"
#include "passes/auto_range.h"
#include "passes/channel_kinds.h"
#include "passes/frame_input.h"
#include "session/black_white_points.h"
#include "session/effect_session.h"
#include "session/job_settings.h"

namespace lumenrake::cli {

struct RenderPlan {
  const ChannelKind* kind = nullptr;  // the shown channel
  int bits = 8;
  EffectOptions effect;        // the options the plan was made from
  EffectSettings settings;     // the effect's parameters, frame 0
  PointPlan points;            // where the black and white points come from
  bool in_id_colours = false;  // the rendered IDs are given ID colours
  bool grey = false;           // an EXR of one Y channel

  // The plan of `lumenrake render` writing `output`. UsageError for a
  // channel that is not a popup channel, an output that is neither PNG nor
  // EXR, bits its format or --legacy does not hold, --id-colours on a
  // channel that is not an ID, and --grey on a PNG or on a render that is
  // not grey.
  static RenderPlan for_output(const EffectOptions& effect,
                               const std::string& output);

  // The plan of one channel at `bits` where ID colours, when asked, colour
  // the ID channels only (a sheet's tile, the viewer).
  static RenderPlan for_channel(const EffectOptions& effect,
                                const ChannelKind& kind, int bits);

  // What to read of a frame for the plan: the shown channel and, for depth,
  // the anti-aliased depth when the file has it.
  FrameRequest request() const;

  // Whether the points are the shown pass's auto range.
  bool auto_range() const { return points.source == PointSource::kAutoRange; }

  // The pass of `frame` the points are taken from, as messages name it.
  std::string ranged_name(const FrameInput& frame) const;

  // The auto range of that pass when the points are taken from it; none
  // when they are not, or when it has no finite value.
  std::optional<ValueRange> own_range(const FrameInput& frame) const;

  // Whether ID colours at 8 bits give IDs 256 apart one colour in `frame`.
  bool ids_lost_at_8_bits(const FrameInput& frame) const;

  // Hands the rendered image to `use`, in ID colours when the plan says so.
  void finish(const RenderedImage& image,
              const std::function<void(const RenderedImage&)>& use) const;
};

}  // namespace lumenrake::cli

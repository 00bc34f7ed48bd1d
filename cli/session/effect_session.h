#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/setting_error.h"
#include "imageio/rendered_image.h"
#include "lumenrake_host.h"
#include "passes/frame_input.h"
#include "sim/host_options.h"

namespace lumenrake::sim {
class Host;
}

namespace lumenrake::cli {

// The effect's parameters for one render or click, and which of them the
// user set (to warn when the effect greys one of those out).
// What a render asks of the effect. A parameter left unset keeps the value
// the effect's own parameter setup gave it.
struct EffectSettings {
  int popup = LR_POPUP_DEPTH;
  std::optional<double> black;
  std::optional<double> white;
  std::optional<bool> antialias;
  std::optional<bool> clamp;
  std::optional<bool> invert;
  int bits = 8;
  int downsample = 1;
  bool legacy = false;
  int frame = 0;  // the host's time, in frames
  // Whether the layer's source item is a 3D scene (the effect then offers
  // the anti-aliased depth and greys out the channel popup); none: for
  // depth when the frame has an anti-aliased depth pass.
  std::optional<bool> layer_3d;
  // (parameter index, the setting the user gave that sets it)
  std::vector<std::pair<int, Setting>> user_set;

  bool operator==(const EffectSettings&) const = default;
};

// A setting the user gave whose control the effect greys out for the
// channel and depth, so that it has no effect; `control` is the control's
// name ("Clamp Output").
struct GreyedOut {
  Setting setting;
  std::string control;

  bool operator==(const GreyedOut&) const = default;
};

struct RenderOutcome {
  RenderedImage image;
  std::vector<GreyedOut> greyed;
};

enum class Window { kLayer, kComp };

struct Readout {
  std::string first;
  std::string second;
  std::vector<GreyedOut> greyed;
};

// The module file, loaded once and shared by every session.
class EffectModule {
 public:
  explicit EffectModule(const std::string& path);
  ~EffectModule();
  EffectModule(const EffectModule&) = delete;
  EffectModule& operator=(const EffectModule&) = delete;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// One host session over the module: a project with one layer that carries
// the frame's channels. Commands the effect answers with an error message
// (display-error flag) or a non-zero code throw InputError.
class EffectSession {
 public:
  // A tool's session by default; tests compare it with a strict one.
  explicit EffectSession(
      const EffectModule& module,
      const sim::HostOptions& options = sim::HostOptions::for_tools());
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // The image owns its pixels.
  RenderOutcome render(const FrameInput& frame, const EffectSettings& settings);

  // `settings` with every parameter it leaves unset filled in with the
  // value the effect's parameter setup gave: what a render of them uses.
  EffectSettings as_rendered(EffectSettings settings) const;
  // The same without a copy: `use` sees the image in the host's output
  // world, which lives until the next render of this session. Gives the
  // settings greyed out.
  std::vector<GreyedOut> render_into(
      const FrameInput& frame, const EffectSettings& settings,
      const std::function<void(const RenderedImage&)>& use);
  // As above, taking the frame's channel bytes instead of copying them.
  std::vector<GreyedOut> render_into(
      FrameInput&& frame, const EffectSettings& settings,
      const std::function<void(const RenderedImage&)>& use);
  // The channel bytes the last render lent to the effect, given back for
  // the next frame to decode into (FrameRequest::spare_bytes).
  std::vector<std::vector<std::uint8_t>> take_spare_bytes();

  // Takes the frame's channel bytes (copied when the caller keeps it).
  Readout probe(FrameInput frame, const EffectSettings& settings, int x, int y,
                Window window);

  // For a caller that shows one frame many times (the viewer): the host is
  // handed the frame's channels once, and again only when given another
  // frame (or after one of the calls above). The session holds the frame
  // meanwhile.
  std::vector<GreyedOut> render_into(
      const std::shared_ptr<const FrameInput>& frame,
      const EffectSettings& settings,
      const std::function<void(const RenderedImage&)>& use);
  Readout probe(const std::shared_ptr<const FrameInput>& frame,
                const EffectSettings& settings, int x, int y, Window window);
  // Only the project and the parameters, followed by the user-changed-
  // parameter command, as before a render: the controls' enabled flags are
  // then the effect's answer. Gives the warnings.
  std::vector<GreyedOut> apply(const std::shared_ptr<const FrameInput>& frame,
                               const EffectSettings& settings);

  // The session's host, through which tests plan faults.
  sim::Host& host();

 private:
  Readout click(const FrameInput& frame, FrameInput* movable,
                const EffectSettings& settings, int x, int y, Window window,
                const std::shared_ptr<const FrameInput>* keeping);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumenrake::cli

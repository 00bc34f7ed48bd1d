#include "session/effect_session.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "diagnostics/errors.h"
#include "diagnostics/setting_error.h"
#include "diagnostics/text_util.h"
#include "lumenrake_host.h"
#include "session/effect_settings.h"
#include "sim/events.h"
#include "sim/host.h"
#include "sim/info_panel.h"
#include "sim/module.h"
#include "sim/render_commands.h"

namespace lumenrake::cli {

namespace {

// A layer of a 3D scene: its source item kind lets the effect offer the
// anti-aliased depth.
constexpr std::int16_t kItemKind3D = LR_ITEM_KIND_3D;
constexpr std::int16_t kItemKindFootage = 1;
constexpr std::uint32_t kTimeScale = 24;

std::uint8_t project_depth_for(int bits) {
  return bits == 32 ? LR_PROJECT_DEPTH_FLOAT : bits == 16 ? 1 : 0;
}

}  // namespace

struct EffectModule::Impl {
  explicit Impl(const std::string& path) : module(path) {}
  sim::Module module;
};

EffectModule::EffectModule(const std::string& path) {
  try {
    impl_ = std::make_unique<Impl>(path);
  } catch (const std::exception& e) {
    throw InputError(path + ": cannot load the effect module (" + e.what() +
                     ")");
  }
}

EffectModule::~EffectModule() = default;

struct EffectSession::Impl {
  // A tool's session (sim::HostOptions::for_tools()): chunks are freed at
  // checkin, output worlds are not pre-filled and math callbacks are not
  // recorded, as the checks those serve are the tests' business and cost
  // more than the effect's render on a large frame.
  Impl(const sim::Module& module, const sim::HostOptions& options)
      : host(module, options) {}
  ~Impl() { host.finish(); }

  sim::Host host;
  // The input layer's pixels, kept while renders keep their size and depth:
  // the effect only looks whether there are any.
  sim::PixelWorld* input = nullptr;
  // The output world, kept in the same way, as a host's buffer pool keeps
  // it: the frames of a sequence fault in its memory once. The effect
  // fills the whole output before it writes the channel.
  sim::PixelWorld* output = nullptr;

  sim::PixelWorld& kept_world(sim::PixelWorld*& world, int bits, std::int32_t w,
                              std::int32_t h, const char* label) {
    if (world && (world->depth() != bits || world->width() != w ||
                  world->height() != h)) {
      host.release_world(*world);
      world = nullptr;
    }
    if (!world) world = &host.new_world(bits, w, h, {}, label);
    return *world;
  }

  // The effect's answer to one command: a message with the display-error
  // flag, a non-zero code, or something the host caught it doing, all
  // fatal for the tool.
  void expect_ok(lr_err err, const char* command) {
    const bool shown = (host.out().out_flags & LR_OUT_FLAG_DISPLAY_ERROR) != 0;
    if (shown && !host.message().empty()) {
      throw InputError("the effect reports: " + host.message());
    }
    if (err != LR_ERR_NONE) {
      throw InputError(std::string("the effect failed ") + command +
                       " with code " + std::to_string(err));
    }
    const std::vector<std::string> violations = host.take_violations();
    if (!violations.empty()) {
      throw InputError(
          std::string("the stand-in host caught the effect during ") + command +
          ": " + joined(violations, "; "));
    }
  }

  // The values the effect's parameter setup gave, by parameter index:
  // what a render that leaves a parameter unset uses.
  double setup_value[LR_PARAM_COUNT] = {};

  void start() {
    expect_ok(host.register_effect(), "registration");
    expect_ok(host.global_setup(), "global setup");
    expect_ok(host.params_setup(), "parameter setup");
    if (host.param_count() != LR_PARAM_COUNT) {
      throw InputError(
          "the effect declared " + std::to_string(host.param_count() - 1) +
          " parameters, not " + std::to_string(LR_PARAM_COUNT - 1));
    }
    for (int i = LR_PARAM_CHANNEL; i < LR_PARAM_COUNT; ++i) {
      setup_value[i] = host.param_value_at(i, 0);
    }
  }

  template <typename T>
  double value_or_setup(const std::optional<T>& value, int index) const {
    return value ? double(*value) : setup_value[index];
  }

  // The project as the frame and the settings say, and the parameters set
  // as a user would, followed by the user-changed-parameter command. The
  // channel bytes are moved from `movable` (the frame itself, when the
  // caller gives it up) instead of copied.
  // `keeping`, when given, holds the frame: if the host holds its channels
  // already they stay, and if the settings are also the ones last applied,
  // the parameters are as they were and the effect has answered for them.
  std::vector<GreyedOut> prepare(
      const FrameInput& frame, const EffectSettings& s,
      FrameInput* movable = nullptr,
      const std::shared_ptr<const FrameInput>* keeping = nullptr) {
    const bool keep_channels =
        keeping && kept == *keeping && kept_downsample == s.downsample;
    const bool unchanged = keep_channels && applied == s;
    applied.reset();
    set_project(frame, s);
    if (!keep_channels) give_channels(frame, s, movable);
    kept = keeping ? *keeping : nullptr;
    kept_downsample = s.downsample;
    if (!unchanged) set_params(s);
    if (keeping) applied = s;
    return greyed_out(s);
  }

  // The layer, the time, the depth and the source item as the frame and
  // the settings say.
  void set_project(const FrameInput& frame, const EffectSettings& s) {
    sim::Project& p = host.project();
    p.layer_width = frame.width;
    p.layer_height = frame.height;
    p.downsample_x = {1, static_cast<std::uint32_t>(s.downsample)};
    p.downsample_y = p.downsample_x;
    p.current_time = s.frame;
    p.time_step = 1;
    p.time_scale = kTimeScale;
    p.project_depth = project_depth_for(s.bits);
    const bool has_antialias = frame.find(LR_CHANNEL_DEPTH_AA) != nullptr;
    const bool layer_3d =
        s.layer_3d.value_or(s.popup == LR_POPUP_DEPTH && has_antialias);
    p.source_item_kind = layer_3d ? kItemKind3D : kItemKindFootage;
  }

  // The frame's channels as the project's, at the rendered resolution.
  void give_channels(const FrameInput& frame, const EffectSettings& s,
                     FrameInput* movable) {
    sim::Project& p = host.project();
    const std::int32_t w = sim::rendered_width(p);
    const std::int32_t h = sim::rendered_height(p);
    p.channels.clear();
    lent.clear();
    for (std::size_t i = 0; i < frame.channels.size(); ++i) {
      const ChannelData& c = frame.channels[i];
      sim::AuxChannel aux;
      aux.channel_type = c.channel_type;
      aux.data_type = c.data_type;
      aux.dimension = c.dimension;
      aux.name = fourcc_text(c.channel_type);
      sim::ChannelChunk chunk;
      chunk.data_type = c.data_type;
      chunk.dimension = c.dimension;
      if (s.downsample > 1) {
        give_rows(decimate(c, s.downsample, w, h), chunk);
      } else if (movable) {
        give_rows(std::move(movable->channels[i]), chunk);
      } else {
        chunk.width = c.width;
        chunk.height = c.height;
        chunk.bytes.assign(c.rows(), c.rows() + c.rows_size());
      }
      aux.default_chunk = std::move(chunk);
      p.channels.push_back(std::move(aux));
    }
  }

  // The parameters set as a user would, then the user-changed-parameter
  // command.
  void set_params(const EffectSettings& s) {
    host.set_param(LR_PARAM_CHANNEL, s.popup);
    host.set_param(LR_PARAM_BLACK_POINT,
                   value_or_setup(s.black, LR_PARAM_BLACK_POINT));
    host.set_param(LR_PARAM_WHITE_POINT,
                   value_or_setup(s.white, LR_PARAM_WHITE_POINT));
    host.set_param(LR_PARAM_ANTI_ALIAS,
                   value_or_setup(s.antialias, LR_PARAM_ANTI_ALIAS));
    host.set_param(LR_PARAM_CLAMP_OUTPUT,
                   value_or_setup(s.clamp, LR_PARAM_CLAMP_OUTPUT));
    host.set_param(LR_PARAM_INVERT, value_or_setup(s.invert, LR_PARAM_INVERT));
    expect_ok(host.user_changed_param(), "the parameter change");
  }

  // Each setting the user gave whose control the effect greys out.
  std::vector<GreyedOut> greyed_out(const EffectSettings& s) {
    std::vector<GreyedOut> out;
    for (const auto& [index, setting] : s.user_set) {
      if (!host.control_enabled(index))
        out.push_back({setting, host.param(index).name});
    }
    return out;
  }

  // Hands the channel's rows to the chunk: lent to the effect where they
  // lie when they have the host's room around them (decoded there, or in
  // zeroed memory of which only some rows were written), else moved into
  // the chunk's bytes, which the host copies at checkout.
  void give_rows(ChannelData&& c, sim::ChannelChunk& chunk) {
    chunk.width = c.width;
    chunk.height = c.height;
    static_assert(ChannelData::kHostRoom == sim::ChannelChunk::kLentRoom);
    if (c.room == ChannelData::kHostRoom) {
      auto owned = std::make_shared<ChannelData>(std::move(c));
      lent.push_back(owned);
      chunk.lent_bytes =
          sim::LentBytes(owned, owned->storage(), owned->storage_size());
    } else if (c.room == 0) {
      chunk.bytes = std::move(c.bytes);
    } else {
      chunk.bytes.assign(c.rows(), c.rows() + c.rows_size());
    }
  }
  // The channels lent to the effect, as the project's chunks hold them.
  std::vector<std::weak_ptr<ChannelData>> lent;

  std::vector<GreyedOut> render(
      const FrameInput& frame, FrameInput* movable,
      const EffectSettings& settings,
      const std::function<void(const RenderedImage&)>& use,
      const std::shared_ptr<const FrameInput>* keeping = nullptr);

  // The frame whose channels the project holds, for the calls that keep
  // one.
  std::shared_ptr<const FrameInput> kept;
  int kept_downsample = 0;
  // The settings the effect last answered for, while a frame is kept.
  std::optional<EffectSettings> applied;
};

EffectSession::EffectSession(const EffectModule& module,
                             const sim::HostOptions& options)
    : impl_(std::make_unique<Impl>(module.impl().module, options)) {
  impl_->start();
}

EffectSession::~EffectSession() = default;

sim::Host& EffectSession::host() {
  return impl_->host;
}

EffectSettings EffectSession::as_rendered(EffectSettings s) const {
  auto fill = [&](auto& value, int index) {
    using T = typename std::decay_t<decltype(value)>::value_type;
    if (!value) value = static_cast<T>(impl_->setup_value[index]);
  };
  fill(s.black, LR_PARAM_BLACK_POINT);
  fill(s.white, LR_PARAM_WHITE_POINT);
  fill(s.antialias, LR_PARAM_ANTI_ALIAS);
  fill(s.clamp, LR_PARAM_CLAMP_OUTPUT);
  fill(s.invert, LR_PARAM_INVERT);
  return s;
}

RenderOutcome EffectSession::render(const FrameInput& frame,
                                    const EffectSettings& settings) {
  RenderOutcome outcome;
  outcome.greyed = render_into(
      frame, settings,
      [&](const RenderedImage& image) { outcome.image = image.owned(); });
  return outcome;
}

std::vector<GreyedOut> EffectSession::render_into(
    const FrameInput& frame, const EffectSettings& settings,
    const std::function<void(const RenderedImage&)>& use) {
  return impl_->render(frame, nullptr, settings, use);
}

std::vector<GreyedOut> EffectSession::render_into(
    FrameInput&& frame, const EffectSettings& settings,
    const std::function<void(const RenderedImage&)>& use) {
  return impl_->render(frame, &frame, settings, use);
}

std::vector<GreyedOut> EffectSession::render_into(
    const std::shared_ptr<const FrameInput>& frame,
    const EffectSettings& settings,
    const std::function<void(const RenderedImage&)>& use) {
  return impl_->render(*frame, nullptr, settings, use, &frame);
}

std::vector<GreyedOut> EffectSession::Impl::render(
    const FrameInput& frame, FrameInput* movable,
    const EffectSettings& settings,
    const std::function<void(const RenderedImage&)>& use,
    const std::shared_ptr<const FrameInput>* keeping) {
  check_legacy_bits(settings.legacy, settings.bits);
  std::vector<GreyedOut> greyed = prepare(frame, settings, movable, keeping);
  const std::int32_t w = sim::rendered_width(host.project());
  const std::int32_t h = sim::rendered_height(host.project());
  if (w <= 0 || h <= 0) {
    throw SettingError(
        Setting::kDownsample, std::to_string(settings.downsample),
        "leaves no pixels of the " + std::to_string(frame.width) + " x " +
            std::to_string(frame.height) + " layer");
  }
  sim::RenderOptions options;
  options.input = &kept_world(input, settings.bits, w, h, "input layer");
  options.output = &kept_world(output, settings.bits, w, h, "output");
  const sim::RenderResult result =
      settings.legacy ? sim::send_render(host, settings.bits, options)
                      : sim::send_smart_pair(host, settings.bits, options);
  expect_ok(result.code, "rendering");
  if (!result.output) throw InputError("the host kept no output world");
  RenderedImage image;
  image.width = w;
  image.height = h;
  image.bits = settings.bits;
  const ChannelKind* shown = find_popup_kind(settings.popup);
  image.grey = shown && shown->renders_grey;
  image.borrowed =
      static_cast<const std::uint8_t*>(result.output->world()->data);
  image.borrowed_stride = result.output->world()->row_bytes;
  use(image);
  return greyed;
}

std::vector<std::vector<std::uint8_t>> EffectSession::take_spare_bytes() {
  std::vector<std::vector<std::uint8_t>> spare;
  for (sim::AuxChannel& aux : impl_->host.project().channels) {
    if (!aux.default_chunk) continue;
    sim::LentBytes& bytes = aux.default_chunk->lent_bytes;
    // Only bytes the effect holds no checkout of any more.
    if (!bytes || bytes.owner.use_count() != 1) continue;
    for (const std::weak_ptr<ChannelData>& given : impl_->lent) {
      std::shared_ptr<ChannelData> channel = given.lock();
      if (!channel || channel.get() != bytes.owner.get()) continue;
      bytes = {};
      // Decoded bytes only: zeroed blocks are not decoded into again.
      if (!channel->zeroed) spare.push_back(std::move(channel->bytes));
      break;
    }
  }
  return spare;
}

std::vector<GreyedOut> EffectSession::apply(
    const std::shared_ptr<const FrameInput>& frame,
    const EffectSettings& settings) {
  return impl_->prepare(*frame, settings, nullptr, &frame);
}

Readout EffectSession::probe(FrameInput frame, const EffectSettings& settings,
                             int x, int y, Window window) {
  return click(frame, &frame, settings, x, y, window, nullptr);
}

Readout EffectSession::probe(const std::shared_ptr<const FrameInput>& frame,
                             const EffectSettings& settings, int x, int y,
                             Window window) {
  return click(*frame, nullptr, settings, x, y, window, &frame);
}

Readout EffectSession::click(const FrameInput& frame, FrameInput* movable,
                             const EffectSettings& settings, int x, int y,
                             Window window,
                             const std::shared_ptr<const FrameInput>* keeping) {
  Readout readout;
  readout.greyed = impl_->prepare(frame, settings, movable, keeping);
  sim::Host& host = impl_->host;
  const std::size_t shown_before = sim::info_panel(host).shown.size();
  // The layer sits at the composition's origin and the windows show their
  // source at zoom 1, so the window pixel is the layer pixel.
  const lr_err err = sim::click(
      host, x, y, window == Window::kComp ? LR_WINDOW_COMP : LR_WINDOW_LAYER);
  impl_->expect_ok(err, "the click");
  const sim::InfoPanel& panel = sim::info_panel(host);
  if (panel.shown.size() == shown_before) {
    throw InputError("the effect showed nothing in the info panel");
  }
  readout.first = panel.line1;
  readout.second = panel.line2;
  return readout;
}

}  // namespace lumenrake::cli

// The tool's host session over the module: the render paths agree, parallel
// sessions over one module agree with a single one, and an error the effect
// reports ends the command; the tool host renders as the strict one.
#include <gtest/gtest.h>

#include <thread>

#include "diagnostics/errors.h"
#include "diagnostics/setting_error.h"
#include "lumenrake_host.h"
#include "passes/auto_range.h"
#include "passes/frame_input.h"
#include "picture/demo_scene.h"
#include "sequence/option_words.h"
#include "session/effect_session.h"
#include "session/effect_settings.h"
#include "sim/call_names.h"
#include "sim/host.h"
#include "sim/module.h"

namespace lumenrake::cli {
namespace {

// The tests share one input path: frame_of picks a channel's passes from the demo scene,
// settings_of derives matching settings from that frame, and an EffectSession over the shared
// module renders the two. What comes back is then checked as image data, ledger counts, the error
// thrown or the controls greyed out.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// The local static is built on the first call and lives until the program ends, so sessions on
// several threads can use the one reference; the language guards that first call against races.
const EffectModule& module() {
  static const EffectModule m(sim::Module::default_path());
  return m;
}

const PassImage& scene() {
  static const PassImage s = make_demo_scene(kWidth, kHeight, 2);
  return s;
}

FrameInput frame_of(const char* channel) {
  FrameRequest request;
  request.shown = find_channel_kind(channel);
  request.with_antialias = true;
  return frame_from_passes(scene(), "demo", {}, request);
}

EffectSettings settings_of(const FrameInput& frame, const char* channel,
                           int bits) {
  EffectSettings s;
  // The lookup result is dereferenced unchecked, so channel must be a name find_channel_kind
  // knows.
  s.popup = find_channel_kind(channel)->popup;
  s.bits = bits;
  // Black and white come from the frame's first channel; without a range they keep the defaults of
  // EffectSettings.
  if (const auto range = channel_range(frame.channels[0], 0.0)) {
    s.black = range->low;
    s.white = range->high;
  }
  return s;
}

TEST(Session, RenderCommandAndSmartPairAgree) {
  EffectSession run(module());
  for (const char* channel : {"depth", "normals", "unclamped"}) {
    const FrameInput frame = frame_of(channel);
    // 32 bits is left out because the legacy path refuses it, as the next test checks.
    for (int bits : {8, 16}) {
      EffectSettings s = settings_of(frame, channel, bits);
      const RenderedImage smart = run.render(frame, s).image;
      // Only this flag changes between the two renders, so any difference in the data comes from
      // the path taken.
      s.legacy = true;
      const RenderedImage legacy = run.render(frame, s).image;
      EXPECT_EQ(smart.data, legacy.data) << channel << " " << bits;
      EXPECT_EQ(smart.width, kWidth);
    }
  }
}

// Settings the session cannot run with are refused by type, naming the
// setting and its value, and in the session's own words: the options that
// gave them are the commands' to name.
TEST(Session, RefusesSettingsByTypeWithoutOptionNames) {
  EffectSession run(module());
  const FrameInput frame = frame_of("depth");
  struct Case {
    Setting setting;
    std::string value;
    EffectSettings settings;
  };
  EffectSettings legacy32 = settings_of(frame, "depth", 32);
  legacy32.legacy = true;
  EffectSettings tiny = settings_of(frame, "depth", 8);
  // 64 + 36 = 100 exceeds both sides of the frame, and the error must carry it as "100".
  tiny.downsample = kWidth + kHeight;
  for (const Case& c :
       {Case{Setting::kLegacyPath, "", legacy32},
        Case{Setting::kDownsample, std::to_string(kWidth + kHeight), tiny}}) {
    try {
      run.render(frame, c.settings);
      // Reached only when render returns normally; the failure is not fatal, so the other case
      // still runs.
      ADD_FAILURE() << "rendered";
    } catch (const SettingError& e) {
      EXPECT_EQ(e.setting(), c.setting) << e.what();
      EXPECT_EQ(e.value(), c.value) << e.what();
      EXPECT_EQ(std::string(e.what()).find("--"), std::string::npos)
          << e.what();
    }
  }
}

TEST(Session, ParallelSessionsOverOneModuleAgreeWithOne) {
  const char* channels[] = {"depth",     "object-id",  "uv",
                            "normals",   "coverage",   "background",
                            "unclamped", "material-id"};
  std::vector<RenderedImage> alone;
  {
    EffectSession run(module());
    for (const char* c : channels) {
      const FrameInput frame = frame_of(c);
      alone.push_back(run.render(frame, settings_of(frame, c, 32)).image);
    }
  }
  // Sized before the threads start, so each one writes only its own element and needs no lock.
  std::vector<RenderedImage> together(std::size(channels));
  {
    // The jthreads join when this block closes, so the comparison below reads finished images.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < std::size(channels); ++i) {
      // The index is captured by value because the loop moves on while the thread runs; what is
      // captured by reference outlives the join.
      threads.emplace_back([&, i] {
        EffectSession run(module());
        // Repeating makes the sessions overlap for longer; only the last image is kept and
        // compared.
        for (int repeat = 0; repeat < 3; ++repeat) {
          const FrameInput frame = frame_of(channels[i]);
          together[i] =
              run.render(frame, settings_of(frame, channels[i], 32)).image;
        }
      });
    }
  }
  for (std::size_t i = 0; i < std::size(channels); ++i) {
    EXPECT_EQ(alone[i].data, together[i].data) << channels[i];
  }
}

// The tool's host answers math callbacks without recording them; what the
// effect renders stays that of the strict host.
TEST(Session, ToolHostRendersAsTheStrictHostWithoutRecordingMath) {
  EffectSession tool(module());
  EffectSession strict(module(), sim::HostOptions::strict());
  for (const char* channel : {"uv", "coverage"}) {
    const FrameInput frame = frame_of(channel);
    for (int bits : {8, 16, 32}) {
      const EffectSettings s = settings_of(frame, channel, bits);
      // Without clearing, counts from an earlier channel or depth could satisfy the strict host's
      // minimum below.
      strict.host().ledger().clear();
      tool.host().ledger().clear();
      EXPECT_EQ(tool.render(frame, s).image.data,
                strict.render(frame, s).image.data)
          << channel << " " << bits;
      // At least one recorded call per pixel, 64 x 36 = 2304, which shows the render does use this
      // callback and gives the tool's zero count its meaning.
      EXPECT_GE(strict.host().ledger().count("absolute"),
                std::size_t{kWidth * kHeight});
      EXPECT_EQ(tool.host().ledger().count("absolute"), 0u);
    }
  }
}

TEST(Session, AnErrorTheEffectReportsEndsTheCommand) {
  EffectSession run(module());
  // The fault must be in place before render, and it covers only the acquiring of the channel
  // suite.
  run.host().faults().fail_always(
      sim::call::with(sim::call::kAcquireSuite, LR_CHANNEL_SUITE),
      LR_ERR_BAD_CALLBACK_PARAM);
  const FrameInput frame = frame_of("depth");
  try {
    run.render(frame, settings_of(frame, "depth", 8));
    FAIL() << "expected an error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "the effect reports: Channel not available.");
  }
}

TEST(Session, WarnsOfOptionsTheEffectGreysOut) {
  EffectSession run(module());
  const FrameInput frame = frame_of("normals");
  EffectSettings s = settings_of(frame, "normals", 8);
  s.user_set = {{5, Setting::kClampOff}, {6, Setting::kInvert}};
  const RenderOutcome outcome = run.render(frame, s);
  // Fatal on a mismatch, since the lines below index both entries; they are expected in the order
  // of user_set.
  ASSERT_EQ(outcome.greyed.size(), 2u);
  EXPECT_EQ(outcome.greyed[0].setting, Setting::kClampOff);
  EXPECT_EQ(outcome.greyed[0].control, "Clamp Output");
  EXPECT_EQ(outcome.greyed[1].setting, Setting::kInvert);
  const std::vector<std::string> words = greyed_out_warnings(outcome.greyed);
  ASSERT_EQ(words.size(), 2u);
  // The outcome names only the setting and the control; the option's spelling first appears in
  // these words.
  EXPECT_EQ(
      words[0],
      "--no-clamp: the effect greys out \"Clamp Output\" for this channel "
      "and depth, so it has no effect");
}

}  // namespace
}  // namespace lumenrake::cli

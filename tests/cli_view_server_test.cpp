// `lumenrake view` through the real module: the session's answers against
// the effect's control enabling, `probe` and `render`, and the HTTP layer's
// refusals (token, Host, sizes, names, loopback, Ctrl-C).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "diagnostics/errors.h"
#include "lumenrake_host.h"
#include "picture/demo_scene.h"
#include "sim/module.h"
#include "support/blender_exr.h"
#include "support/png_read.h"
#include "support/tiny_exr.h"
#include "support/tool_runner.h"
#include "view/view_json.h"
#include "view/view_server.h"
#include "view/view_session.h"

namespace lumenrake::cli {
namespace {

namespace fs = std::filesystem;

// The planes added in multilayer_file() are laid out with this size, and tests expect it from the
// session, so it has to agree with the default size of testing::BlenderRender.
constexpr int kW = 64;  // the Blender-style render's size
constexpr int kH = 48;

// Loaded on first use and then shared by the sessions in this program, so the tests do not load
// the module again and again. As a function's static it also stays alive until the program ends.
const EffectModule& module() {
  static const EffectModule m(sim::Module::default_path());
  return m;
}

// Removed when the test program ends.
struct ScratchFile {
  fs::path path;
  // The error_code form of remove does not throw for a file that is missing or locked, and a
  // destructor run at program exit must not throw.
  ~ScratchFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// A Blender-style multilayer render, with an anti-aliased depth and the
// environment pass beside its own passes.
const fs::path& multilayer_file() {
  // The file is written once, by the first test that asks for it, and read by the others, so no
  // test may change it.
  static const ScratchFile file = [] {
    const testing::BlenderRender render;
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    std::vector<float> aa(n), env(n);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // Half a unit away from the plain depth, so a picture or range taken from the wrong one of
        // the two passes does not match.
        aa[static_cast<std::size_t>(y) * kW + x] = render.depth_at(x, y) + 0.5f;
        // The environment is lit in the sky rows alone and black below them.
        env[static_cast<std::size_t>(y) * kW + x] =
            y < render.sky_rows ? 0.7f : 0;
      }
    }
    const fs::path path =
        fs::temp_directory_path() /
        ("lumenrake_view_" + std::to_string(::getpid()) + "_shot.exr");
    testing::write_blender_exr(path.string(), render,
                               {{"ViewLayer.DepthAA.Z", aa},
                                {"ViewLayer.Env.R", env},
                                {"ViewLayer.Env.G", env},
                                {"ViewLayer.Env.B", env}});
    // The object is built straight into `file` without a copy. A copy destroyed on the way would
    // run the destructor and delete the EXR before a test could read it.
    return ScratchFile{path};
  }();
  return file.path;
}

// A source for a single file: one frame, numbered 0, whose input is the same path as the label.
ViewSource file_source() {
  ViewSource source;
  source.label = multilayer_file().string();
  source.frames = {{0, source.label, ""}};
  return source;
}

// The numbers of a line, in order, as written ("ViewLayer.UV.U" and the
// like left out).
std::vector<std::string> numbers_in(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  std::istringstream words(line);
  while (words >> word) {
    // Values in a list are printed as "0.5, 1", and the comma would keep strtod from reaching the
    // end of the word.
    if (!word.empty() && word.back() == ',') word.pop_back();
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    // strtod must use up the whole word, so "12" counts and "12x" does not. The test for an empty
    // word matters for a lone comma: nothing is left of it, and strtod stopping at its start would
    // look like success.
    if (!word.empty() && end == word.c_str() + word.size()) out.push_back(word);
  }
  return out;
}

// Gives indices as the effect counts them, from 1, and as a set, so the tests can compare with a
// plain list of numbers whatever the order of the controls.
std::set<int> enabled_controls(ViewSession& session) {
  std::set<int> out;
  for (const ControlState& c : session.state().controls) {
    if (c.enabled) out.insert(c.index);
  }
  return out;
}

class ViewSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ =
        fs::temp_directory_path() /
        ("lumenrake_view_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // The command line is the yardstick in these tests: what the session answers is compared with
  // what the built tool prints or writes for the same input.
  testing::ToolRun tool(std::vector<std::string> args) {
    return testing::run_tool(args, scratch_);
  }

  // The components of `shown` that differ from what `lumenrake render`
  // writes to a PNG with `options` (render's 16-bit 0..65535 taken onto
  // the display's bytes, which may then part by one in the rounding); -1
  // for another size, -2 when one is grey and the other not.
  int differs_from_render(const DisplayImage& shown, const char* channel,
                          std::vector<std::string> options) {
    // Written anew by each call, so the picture is read back before the next call replaces it.
    const fs::path out = scratch_ / "render.png";
    std::vector<std::string> args{"render", multilayer_file().string(),
                                  "-c",     channel,
                                  "-o",     out.string()};
    args.insert(args.end(), options.begin(), options.end());
    const testing::ToolRun render = tool(args);
    // An ASSERT would need a function returning void, so a failed render is recorded here and the
    // comparison goes on.
    EXPECT_EQ(render.code, 0) << render.err;
    const testing::PngRead png = testing::read_png(out.string());
    // Sizes are compared first, because the loop below reads both pictures at the same
    // coordinates.
    if (shown.width != png.width || shown.height != png.height) return -1;
    // Both are grey exactly when red, green and blue agree everywhere.
    if ((shown.channels == 1) != (png.color_type == testing::kGrey)) return -2;
    const int full = png.bits == 16 ? 65535 : 255;
    int differing = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        for (int k = 0; k < 3; ++k) {
          // A grey PNG has one component, which is compared with the red, green and blue of the
          // shown picture in turn.
          const int sample =
              png.sample(x, y, png.color_type == testing::kRgb ? k : 0);
          // Rounded scaling to 0..255: a 16-bit 49151 becomes (49151 * 255 + 32767) / 65535 = 191.
          // With 8 bits `full` is 255 and the sample comes out unchanged, so there no difference
          // is allowed. The largest product, 65535 * 255, fits an int.
          const int want = (sample * 255 + full / 2) / full;
          const int got = shown.at(x, y, k);
          // Counts components, not pixels, so one wrong grey pixel adds 3.
          if (std::abs(got - want) > (png.bits == 16 ? 1 : 0)) ++differing;
        }
      }
    }
    return differing;
  }

  fs::path scratch_;
};

TEST_F(ViewSessionTest, ControlsAreThoseTheEffectDeclared) {
  ViewSession session(module(), file_source());
  const ViewState s = session.state();
  // The list starts at 0 while the control numbers start at 1: controls[1] is the black point,
  // control 2. Mixing the two up shifts a check by one control.
  ASSERT_EQ(s.controls.size(), 6u);
  EXPECT_EQ(s.controls[0].type, LR_PARAM_TYPE_POPUP);
  EXPECT_EQ(s.controls[0].items.size(), 8u);
  EXPECT_EQ(s.controls[0].items[0], "Z-Depth");
  EXPECT_EQ(s.controls[1].name, "Black Point");
  // The slider stops at 10000, but a typed value may go up to 1e7. Both limits come from the
  // effect and are kept apart.
  EXPECT_EQ(s.controls[1].slider_max, 10000.0);
  EXPECT_EQ(s.controls[1].default_value, 5000.0);
  EXPECT_EQ(s.controls[1].valid_max, 1e7);
  EXPECT_EQ(s.controls[4].type, LR_PARAM_TYPE_CHECKBOX);
  EXPECT_TRUE(s.controls[4].default_on);
  EXPECT_EQ(s.width, kW);
  EXPECT_EQ(s.channel, "depth");
}

// 1 popup, 2 and 3 the points, 4 anti-alias, 5 clamp, 6 invert.
TEST_F(ViewSessionTest, ControlChangeGivesTheEffectsEnabledFlags) {
  struct Case {
    int popup;
    bool layer_3d;
    int bits;
    std::set<int> enabled;
  };
  // Read by column: the popup (1) is free on footage and greyed on a 3D layer, anti-alias (4)
  // appears just for depth on a 3D layer, and clamp (5) just for depth at 32 bits. The points (2,
  // 3) go with depth and unclamped colour, invert (6) with depth.
  const Case cases[] = {
      {LR_POPUP_DEPTH, false, 8, {1, 2, 3, 6}},
      {LR_POPUP_DEPTH, false, 32, {1, 2, 3, 5, 6}},
      {LR_POPUP_DEPTH, true, 16, {2, 3, 4, 6}},
      {LR_POPUP_DEPTH, true, 32, {2, 3, 4, 5, 6}},
      {LR_POPUP_UNCLAMPED, false, 32, {1, 2, 3}},
      {LR_POPUP_NORMALS, false, 32, {1}},
      {LR_POPUP_TEXTURE_UV, true, 8, {}},
      {LR_POPUP_MATERIAL_ID, false, 16, {1}},
  };
  // One session runs through all the cases, so flags left over from an earlier case would show up
  // as a wrong set in a later one.
  ViewSession session(module(), file_source());
  for (const Case& c : cases) {
    // Depth and layer first, the popup last, as a user would go.
    session.set_bits(c.bits);
    session.set_layer_3d(c.layer_3d);
    // Also works on a 3D layer, where the popup is greyed out: the enabled flag tells the page
    // what to draw and does not make the session refuse the value.
    session.set_control(LR_PARAM_CHANNEL, c.popup);
    EXPECT_EQ(enabled_controls(session), c.enabled)
        << "popup " << c.popup << (c.layer_3d ? " 3D" : " footage") << " "
        << c.bits << " bits";
  }
}

TEST_F(ViewSessionTest, ValuesOutsideAControlsRangeAreRefused) {
  ViewSession session(module(), file_source());
  // Each value lies just past a rule: controls run from 1 to 6, the popup has 8 entries and takes
  // whole numbers, the points end at 1e7, and a checkbox is 0 or 1. NAN needs its own check,
  // because comparisons with both ends of a range are false for it.
  const std::pair<int, double> bad[] = {
      {0, 1},
      {7, 1},
      {LR_PARAM_CHANNEL, 9},
      {LR_PARAM_CHANNEL, 1.5},
      {LR_PARAM_BLACK_POINT, 2e7},
      {LR_PARAM_WHITE_POINT, NAN},
      {LR_PARAM_INVERT, 2},
  };
  for (const auto& [index, value] : bad) {
    EXPECT_THROW(session.set_control(index, value), UsageError)
        << index << " " << value;
  }
  EXPECT_THROW(session.set_bits(12), UsageError);
  // Takes a position in the list of frames, not a frame number. The source has one frame, so 0 is
  // the single valid position.
  EXPECT_THROW(session.set_frame(1), UsageError);
  // Columns run from 0 to kW - 1, so kW is the first one outside.
  EXPECT_THROW(session.click(kW, 0), UsageError);
}

TEST_F(ViewSessionTest, ClickGivesTheLinesProbePrints) {
  ViewSession session(module(), file_source());
  // Pairs the command line's word for a channel with the popup entry that chooses the same channel
  // in the session.
  const std::pair<const char*, int> channels[] = {
      {"depth", LR_POPUP_DEPTH},
      {"object-id", LR_POPUP_OBJECT_ID},
      {"normals", LR_POPUP_NORMALS},
      {"unclamped", LR_POPUP_UNCLAMPED}};
  for (const auto& [name, popup] : channels) {
    session.set_control(LR_PARAM_CHANNEL, popup);
    // Two pixels apart from each other: the middle of the picture and one near its left edge.
    for (const auto& [x, y] : {std::pair{kW / 2, kH / 2}, std::pair{3, 30}}) {
      const ViewReadout r = session.click(x, y);
      const testing::ToolRun probe =
          tool({"probe", multilayer_file().string(), "--at",
                std::to_string(x) + "," + std::to_string(y), "-c", name});
      ASSERT_EQ(probe.code, 0) << probe.err;
      // The session keeps the two panel lines apart, while probe prints them one below the other,
      // each with its newline.
      EXPECT_EQ(r.first + "\n" + r.second + "\n", probe.out) << name;
      // rfind with start 0 tests for a prefix: the raw line begins with the channel's name.
      EXPECT_EQ(r.raw.rfind(std::string(name) + " ", 0), 0u) << r.raw;
      // The raw values are the file's, as probe --raw reads them (the
      // unclamped colour's come back from its shared exponent instead).
      if (popup == LR_POPUP_UNCLAMPED) continue;
      const testing::ToolRun raw = tool(
          {"probe", multilayer_file().string(), "--at",
           std::to_string(x) + "," + std::to_string(y), "-c", name, "--raw"});
      // The two lines label their values differently, so just the numbers are compared, as text
      // and in order. The search from the end finds the last "raw " in the output, past the two
      // panel lines.
      EXPECT_EQ(numbers_in(r.raw),
                numbers_in(raw.out.substr(raw.out.rfind("raw "))))
          << r.raw << " / " << raw.out;
    }
  }
}

TEST_F(ViewSessionTest, ImageIsWhatRenderWrites) {
  struct Case {
    const char* channel;
    int popup;
    int bits;
    bool id_colours;
  };
  const Case cases[] = {
      {"depth", LR_POPUP_DEPTH, 8, false},
      {"depth", LR_POPUP_DEPTH, 16, false},
      {"object-id", LR_POPUP_OBJECT_ID, 8, false},
      {"object-id", LR_POPUP_OBJECT_ID, 8, true},
      {"material-id", LR_POPUP_MATERIAL_ID, 16, true},
      {"uv", LR_POPUP_TEXTURE_UV, 8, false},
      {"normals", LR_POPUP_NORMALS, 16, false},
      {"background", LR_POPUP_BACKGROUND, 8, false},
  };
  ViewSession session(module(), file_source());
  // Both points are set before the loop, and set points stay through the changes of channel. They
  // are the same 2 and 30 that render gets as --black and --white.
  session.set_control(LR_PARAM_BLACK_POINT, 2);
  session.set_control(LR_PARAM_WHITE_POINT, 30);
  for (const Case& c : cases) {
    session.set_control(LR_PARAM_CHANNEL, c.popup);
    session.set_bits(c.bits);
    // Set in each round, off as well as on, since the session would otherwise carry the colours
    // over into the next case.
    session.set_id_colours(c.id_colours);
    std::vector<std::string> options{
        "--black", "2", "--white", "30", "--bits", std::to_string(c.bits)};
    if (c.id_colours) options.push_back("--id-colours");
    // Zero also rules out -1 and -2, so the size and the choice between grey and colour are
    // checked along with the pixels.
    EXPECT_EQ(differs_from_render(session.image(), c.channel, options), 0)
        << c.channel << " " << c.bits << (c.id_colours ? " coloured" : "");
  }
}

// Until the user sets the points, each channel starts with the points
// render chooses for it; after that they stay as the user set them.
TEST_F(ViewSessionTest, StartsWithThePointsRenderChooses) {
  ViewSession session(module(), file_source());
  // No options means that render picks the points by itself, and the untouched session must arrive
  // at the same picture.
  EXPECT_EQ(differs_from_render(session.image(), "depth", {}), 0);
  EXPECT_FALSE(session.state().notes.empty());
  // The points were not set by hand yet, so this change of channel makes the session choose them
  // anew for unclamped colour.
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_UNCLAMPED);
  EXPECT_EQ(differs_from_render(session.image(), "unclamped", {}), 0);
  // On a 3D layer with the anti-alias checkbox on, the range is the
  // anti-aliased depth's, which the effect then reads.
  session.set_layer_3d(true);
  // The checkbox and the 3D layer come before the change to depth, so the range chosen at that
  // moment is the one of DepthAA, which lies 0.5 above the plain depth.
  session.set_control(LR_PARAM_ANTI_ALIAS, 1);
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_DEPTH);
  EXPECT_EQ(differs_from_render(session.image(), "depth", {"--antialias"}), 0);
  // Setting one point by hand is enough to end the automatic choice: the change of channel on the
  // next line must leave the 2 alone.
  session.set_control(LR_PARAM_BLACK_POINT, 2);
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_UNCLAMPED);
  EXPECT_EQ(session.state().controls[1].value, 2.0);
}

// Each frame of a sequence is its own file's render, the points kept.
TEST_F(ViewSessionTest, FramesOfASequenceAreTheirFilesRenders) {
  ViewSource source;
  source.label = (scratch_ / "shot.#.exr").string();
  for (int f = 1; f <= 2; ++f) {
    testing::BlenderRender render;
    // Shifts the depth by 10 in the first frame and by 20 in the second, so the two pictures
    // cannot be the same with fixed points.
    render.depth_shift = 10.0f * f;
    const std::string file =
        (scratch_ / ("shot." + std::to_string(f) + ".exr")).string();
    testing::write_blender_exr(file, render);
    // The frame's number, 1 or 2, goes first. Its position in the list, which set_frame takes, is
    // one less.
    source.frames.push_back({f, file, ""});
  }
  ViewSession session(module(), source);
  session.set_control(LR_PARAM_BLACK_POINT, 10);
  session.set_control(LR_PARAM_WHITE_POINT, 50);
  const DisplayImage first = session.image();
  // Position 1, which is the frame numbered 2.
  session.set_frame(1);
  const DisplayImage second = session.image();
  EXPECT_NE(first.pixels, second.pixels);
  const fs::path out = scratch_ / "render.png";
  // Renders the second file by itself, with the points the session was given before the frame
  // changed.
  ASSERT_EQ(tool({"render", source.frames[1].input, "-c", "depth", "--black",
                  "10", "--white", "50", "-o", out.string()})
                .code,
            0);
  const testing::PngRead png = testing::read_png(out.string());
  // With one component per pixel the session's bytes and those of the grey PNG have the same
  // layout and can be compared as a whole.
  ASSERT_EQ(second.channels, 1);
  EXPECT_EQ(second.pixels, png.bytes);
  EXPECT_EQ(session.state().frame_numbers, (std::vector<int>{1, 2}));
}

// An 8-bit render keeps an object ID's low byte, so coloured IDs 256 apart
// look alike: the page is told, as render and sheet tell the terminal.
TEST_F(ViewSessionTest, IdColoursWarnOfIdsAboveAByteAtEightBits) {
  const fs::path many = scratch_ / "many.exr";
  // 257 = 256 + 1, so its low byte is 1, the same as the other pixel's ID.
  testing::write_tiny_exr(many.string(), 2, 1,
                          {{"ViewLayer.IndexOB.X", {1.0f, 257.0f}}});
  ViewSource source;
  source.label = many.string();
  source.frames = {{0, source.label, ""}};
  ViewSession session(module(), source);
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_OBJECT_ID);
  // The loss of the high byte is reported when it can mislead, that is with coloured IDs; plain
  // IDs at 8 bits bring no warning.
  EXPECT_TRUE(session.state().warnings.empty());
  session.set_id_colours(true);
  const std::string note =
      "ID colours: " + many.string() +
      " holds object IDs above 255, and an 8-bit render keeps only their low "
      "byte (IDs 256 apart share a colour, 256 is black); a project depth of "
      "16 bits keeps them apart";
  EXPECT_EQ(session.state().warnings, std::vector<std::string>{note});
  // 16 bits hold 257 in full, so the warning has to go away without a change of channel or
  // colours.
  session.set_bits(16);
  EXPECT_TRUE(session.state().warnings.empty());
}

// A layer without the chosen channel's pass is handed to the effect as a
// host would hand it: the effect finds no channel and draws black, and the
// state says why.
TEST_F(ViewSessionTest, FrameWithoutThePassShowsWhyAndTheControlsStillAnswer) {
  const fs::path lone = scratch_ / "depth-only.exr";
  testing::write_tiny_exr(lone.string(), 4, 2,
                          {{"ViewLayer.Depth.Z", std::vector<float>(8, 3.0f)}});
  ViewSource source;
  source.label = lone.string();
  source.frames = {{0, source.label, ""}};
  ViewSession session(module(), source);
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_NORMALS);
  const ViewState s = session.state();
  // A missing pass is not an error: it has its own field, which the page can explain while the
  // controls go on working.
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.missing, "pass");
  // One flag for each of the popup's eight entries, in order; this file has depth, the first.
  EXPECT_EQ(s.passes, (std::vector<bool>{true, false, false, false, false,
                                         false, false, false}));
  // The effect still decides on the flags without the pass: for normals on footage the popup alone
  // is enabled, as in the table of cases above.
  EXPECT_EQ(enabled_controls(session), (std::set<int>{1}));
  const DisplayImage black = session.image();
  ASSERT_EQ(black.width, 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(black.at(x, 1, 0), 0) << x;
  // With no values to count the histogram is empty, and the click after it gives an empty raw
  // line; neither throws.
  EXPECT_TRUE(session.histogram().counts.empty());
  EXPECT_EQ(session.click(1, 1).raw, "");
  // Going back to a channel the file has must clear the reason and give a picture again, with the
  // same session.
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_DEPTH);
  EXPECT_EQ(session.state().error, "");
  EXPECT_EQ(session.state().missing, "");
  EXPECT_EQ(session.image().width, 4);
}

// Depth of a 3D layer with anti-alias on reads the anti-aliased depth: a
// file without one gives a black picture, and the state says why.
TEST_F(ViewSessionTest, AntiAliasedDepthMissingOnA3DLayerIsSaid) {
  const fs::path lone = scratch_ / "depth-only.exr";
  testing::write_tiny_exr(lone.string(), 4, 2,
                          {{"ViewLayer.Depth.Z", std::vector<float>(8, 3.0f)}});
  ViewSource source;
  source.label = lone.string();
  source.frames = {{0, source.label, ""}};
  ViewSession session(module(), source);
  session.set_bits(32);
  session.set_layer_3d(true);
  // The 3D layer alone changes nothing yet: with anti-alias off, depth is still read from the
  // plain pass, which the file has.
  EXPECT_EQ(session.state().missing, "");
  session.set_control(LR_PARAM_ANTI_ALIAS, 1);
  EXPECT_EQ(session.state().missing, "antialiased-depth");
  // The checkbox stays on, but on footage the effect does not read the anti-aliased depth, so
  // nothing is missing.
  session.set_layer_3d(false);
  EXPECT_EQ(session.state().missing, "");
  // The counter-check: the same settings on a file that has the DepthAA pass report nothing
  // missing.
  ViewSession with_aa(module(), file_source());
  with_aa.set_bits(32);
  with_aa.set_layer_3d(true);
  with_aa.set_control(LR_PARAM_ANTI_ALIAS, 1);
  EXPECT_EQ(with_aa.state().missing, "");
}

// The file's own value beside the one handed to the effect, as `probe
// --raw` prints it; the histogram of unclamped colour over the file's
// values, not over their shared-exponent encoding.
TEST_F(ViewSessionTest, ClickGivesTheFilesValueAndTheEffectsInput) {
  ViewSession session(module(), file_source());
  session.set_control(LR_PARAM_CHANNEL, LR_POPUP_UNCLAMPED);
  // The last pixel, 63,47, is the bottom right corner of the 64 x 48 picture, where a slip in rows
  // or columns would run out of the image.
  const struct { int x, y; } pixels[] = {{10, 30}, {40, 3}, {63, 47}};
  for (const auto& p : pixels) {
    const ViewReadout r = session.click(p.x, p.y);
    const std::string at = std::to_string(p.x) + "," + std::to_string(p.y);
    const testing::ToolRun probe =
        tool({"probe", multilayer_file().string(), "--at", at, "-c",
              "unclamped", "--raw"});
    ASSERT_EQ(probe.code, 0) << probe.err;
    const std::string raw_line = probe.out.substr(probe.out.rfind("raw "));
    // `file` holds the text after "raw ", without the newline. Here the whole line is compared,
    // names included, unlike in the click test, which compares numbers.
    EXPECT_EQ("raw " + r.file + "\n", raw_line) << at;
    EXPECT_EQ(r.raw.rfind("unclamped ", 0), 0u) << r.raw;
  }
  const Histogram h = session.histogram();
  // A default render gives the same planes that multilayer_file() wrote, so the limits can be
  // worked out here without reading the EXR.
  const auto planes = testing::blender_planes(testing::BlenderRender{});
  // Starting from plus and minus infinity lets the first value set both limits.
  float low = std::numeric_limits<float>::infinity();
  float high = -low;
  for (const char* name : {"ViewLayer.Combined.R", "ViewLayer.Combined.G",
                           "ViewLayer.Combined.B"}) {
    for (const float v : planes.at(name)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // Exact equality is meant: a trip through the shared exponent would round the values and move
  // the limits.
  EXPECT_EQ(h.low, low);
  EXPECT_EQ(h.high, high);
}

// What set the points now, whichever way: the auto range, a typed value, a
// drag, the reset.
TEST_F(ViewSessionTest, NotesSayWhatSetThePointsNow) {
  ViewSession session(module(), file_source());
  // Gives the state one note to begin with, which the cases below have to replace, not add to.
  session.auto_range();
  ASSERT_EQ(session.state().notes.size(), 1u);
  EXPECT_NE(session.state().notes[0].find("auto range"), std::string::npos);
  // `by` is the word the page sends for the way a point was moved, and `note` is what the user
  // reads. An empty word gives the plain ": set".
  const struct {
    int index;
    double value;
    const char* by;
    const char* note;
  } cases[] = {
      {LR_PARAM_WHITE_POINT, 40, "typed", ": typed"},
      {LR_PARAM_BLACK_POINT, 2, "dragged", ": dragged"},
      {LR_PARAM_BLACK_POINT, 5000, "reset", ": reset to the effect's default"},
      {LR_PARAM_WHITE_POINT, 12.5, "keys", ": moved with the arrow keys"},
      {LR_PARAM_WHITE_POINT, 13, "", ": set"},
  };
  for (const auto& c : cases) {
    session.set_control(c.index, c.value, c.by);
    const std::vector<std::string> notes = session.state().notes;
    // One note after each change, so the list does not grow as the user works.
    ASSERT_EQ(notes.size(), 1u) << c.by;
    EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    EXPECT_EQ(notes[0].find("auto range"), std::string::npos) << notes[0];
  }
}

// A stereo file of two view layers: each layer and view through the
// session reads the passes `render --layer --view` reads.
TEST_F(ViewSessionTest, ViewLayersAndViewsAreChosenAsTheCommandLineDoes) {
  const fs::path stereo = scratch_ / "stereo.exr";
  // The tool writes the stereo file itself, so the names of its layers and views are those of the
  // demo scene.
  const testing::ToolRun demo =
      tool({"demo", "--size", "40x24", "-o", (scratch_ / "demo").string(),
            "--stereo-exr", stereo.string()});
  ASSERT_EQ(demo.code, 0) << demo.err;
  ViewSource source;
  source.label = stereo.string();
  source.frames = {{0, source.label, ""}};
  ViewSession session(module(), source);
  ViewState s = session.state();
  // Layers are listed in order of name, but the first is not the one chosen: ViewLayer is in use
  // from the start.
  EXPECT_EQ(s.layers, (std::vector<std::string>{"Backdrop", "ViewLayer"}));
  EXPECT_EQ(s.layer, "ViewLayer");
  EXPECT_EQ(s.views, (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(s.view, "left");
  session.set_view("right");
  EXPECT_EQ(session.state().view, "right");
  // The view is part of the channel's name in the file, between the pass and the component, so the
  // line shows which eye was read.
  EXPECT_NE(session.click(20, 12).file.find("ViewLayer.Depth.right.Z"),
            std::string::npos);
  session.set_view_layer("Backdrop");
  // A change of layer keeps the view: still "right", though the session started with "left".
  s = session.state();
  EXPECT_EQ(s.layer, "Backdrop");
  EXPECT_EQ(s.view, "right");
  EXPECT_EQ(s.passes, (std::vector<bool>{true, false, false, false, true, false,
                                         true, false}));
  const testing::ToolRun probe =
      tool({"probe", stereo.string(), "--at", "20,12", "-c", "depth", "--raw",
            "--layer", "Backdrop", "--view", "right"});
  ASSERT_EQ(probe.code, 0) << probe.err;
  // Depth is the session's channel from the start, so no popup change is needed before comparing
  // with `-c depth`.
  EXPECT_EQ("raw " + session.click(20, 12).file + "\n",
            probe.out.substr(probe.out.rfind("raw ")));
  // The layer stays when the other view has it.
  session.set_view("left");
  EXPECT_EQ(session.state().layer, "Backdrop");
  // Names are taken from the lists in the state; an unknown one is refused and does not fall back
  // to a default.
  EXPECT_THROW(session.set_view("middle"), UsageError);
  EXPECT_THROW(session.set_view_layer("Nothing"), UsageError);
}

// A crop's data window within its display window reaches the page.
TEST_F(ViewSessionTest, ACropsPlacementIsInTheState) {
  const fs::path crop = scratch_ / "crop.exr";
  testing::BlenderRender render;
  // Puts the 64 x 48 picture at 30,20 within a frame of 160 x 120, as a renderer's crop would be
  // stored.
  render.origin_x = 30;
  render.origin_y = 20;
  render.display_width = 160;
  render.display_height = 120;
  testing::write_blender_exr(crop.string(), render);
  ViewSource source;
  source.label = crop.string();
  source.frames = {{0, source.label, ""}};
  ViewSession session(module(), source);
  const ViewState s = session.state();
  // Both windows are optional, and the lines below read through them, so the test must stop here
  // when one is absent.
  ASSERT_TRUE(s.data_window && s.display_window);
  // The windows name their last pixel, as EXR does: 30 + 64 - 1 = 93 and 20 + 48 - 1 = 67. The
  // JSON gives width and height instead, where the same window is 64 by 48 again.
  EXPECT_EQ(*s.data_window, (PixelWindow{30, 20, 30 + kW - 1, 20 + kH - 1}));
  EXPECT_EQ(*s.display_window, (PixelWindow{0, 0, 159, 119}));
  EXPECT_NE(
      state_json(s).find(
          "\"dataWindow\":{\"x\":30,\"y\":20,\"width\":64,\"height\":48}"),
      std::string::npos);
}

TEST_F(ViewSessionTest, AutoRangeIsRendersAndTheHistogramLeavesOutTheSky) {
  ViewSession session(module(), file_source());
  // A point set by hand first, so the auto range has to replace the user's value and not just fill
  // in for a missing one.
  session.set_control(LR_PARAM_WHITE_POINT, 100);
  session.auto_range();
  EXPECT_EQ(differs_from_render(session.image(), "depth", {"--auto-range"}), 0);
  const Histogram h = session.histogram();
  const testing::BlenderRender render;
  // The lowest and highest depths are taken at the two ends of the bottom row, well away from the
  // sky.
  EXPECT_EQ(h.low, render.depth_at(0, kH - 1));
  EXPECT_EQ(h.high, render.depth_at(kW - 1, kH - 1));
  std::uint64_t counted = 0;
  for (std::uint32_t n : h.counts) counted += n;
  // The counts add up to the pixels below the sky, 64 * (48 - sky_rows), so each of them falls
  // into one bin and no empty pixel is counted.
  EXPECT_EQ(counted, std::uint64_t{kW} * (kH - render.sky_rows));
}

// ------------------------------------------------------------ the server

class ViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewSource source;
    source.label = "demo scene";
    // The picture is made in memory and handed over with the source, so no file is read for these
    // tests.
    source.scene =
        std::make_shared<const PassImage>(make_demo_scene(kW, kH, 2));
    source.frames = {{0, source.label, ""}};
    session_ = std::make_unique<ViewSession>(module(), source);
    // The server works on the session it is given here, so the session must outlive it; session_
    // is declared first and therefore destroyed last of the two.
    server_ = std::make_unique<ViewServer>(
        *session_, ViewAssets::load(find_view_assets()), kToken);
    // Port 0 lets the system pick a free one, which keeps parallel runs apart. The number is known
    // before the thread starts, so no test has to wait for it.
    port_ = server_->bind(0);
    thread_ = std::thread([this] { server_->run(); });
  }
  // A SetUp that failed (the session or the server refused) leaves less
  // to stop.
  void TearDown() override {
    // Stopping comes before joining: run() returns once the server is stopped, and a join without
    // that would wait forever. A std::thread destroyed while joinable would end the program.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    // A server that hangs fails a request after 10 seconds and does not block the test run.
    c.set_read_timeout(10, 0);
    return c;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
  std::unique_ptr<ViewSession> session_;
  std::unique_ptr<ViewServer> server_;
  std::thread thread_;
  int port_ = 0;
};

struct Route {
  const char* method;
  const char* path;  // with its query, without the token
};

// The queries are valid for the demo scene, since with the right token each route must answer 200.
// The test sends them twice that way, so a route listed here has to bear repeating.
const Route kRoutes[] = {
    {"GET", "/"},
    {"GET", "/view.js"},
    {"GET", "/view.css"},
    {"GET", "/api/state"},
    {"GET", "/api/image"},
    {"GET", "/api/histogram"},
    {"GET", "/api/click?x=1&y=1"},
    {"POST", "/api/control?index=2&value=1"},
    {"POST", "/api/depth?bits=16"},
    {"POST", "/api/layer?kind=footage"},
    {"POST", "/api/frame?index=0"},
    {"POST", "/api/auto-range"},
    {"POST", "/api/view-layer?name="},  // the demo's layer of bare names
};

int status_of(httplib::Client& c, const Route& r, const std::string& suffix,
              const httplib::Headers& headers = {}) {
  std::string path = r.path;
  // Joins the suffix with "?" or "&", depending on whether the route has a query already:
  // "/api/click?x=1&y=1" continues with "&token=...".
  if (!suffix.empty())
    path += (path.find('?') == std::string::npos ? "?" : "&") + suffix;
  const httplib::Result res = std::string(r.method) == "GET"
                                  ? c.Get(path.c_str(), headers)
                                  : c.Post(path.c_str(), headers, "", "");
  // -1 means that no answer came at all, which differs from any HTTP status and so fails the
  // comparison.
  return res ? res->status : -1;
}

TEST_F(ViewServerTest, EveryRouteNeedsTheToken) {
  httplib::Client c = client();
  // The same length as the real token and different in its last character, so a check of the
  // length or of the beginning alone would let it through.
  const std::string wrong = "token=0123456789abcdef0123456789abcdee";
  for (const Route& r : kRoutes) {
    EXPECT_EQ(status_of(c, r, ""), 403) << r.path;
    EXPECT_EQ(status_of(c, r, wrong), 403) << r.path;
    // The token may come in the query or in a header, and a wrong one must fail in both places.
    EXPECT_EQ(status_of(c, r, "", {{"X-Lumenrake-Token", "x"}}), 403) << r.path;
    EXPECT_EQ(status_of(c, r, std::string("token=") + kToken), 200) << r.path;
    EXPECT_EQ(status_of(c, r, "", {{"X-Lumenrake-Token", kToken}}), 200)
        << r.path;
  }
}

TEST_F(ViewServerTest, HostMustBeThisMachinesName) {
  httplib::Client c = client();
  const Route state{"GET", "/api/state"};
  const std::string token = std::string("token=") + kToken;
  const std::pair<std::string, int> hosts[] = {
      {"evil.example", 403},
      {"evil.example:" + std::to_string(port_), 403},
      {"localhost.evil.example", 403},
      {"127.0.0.1.nip.io:" + std::to_string(port_), 403},
      {"127.0.0.1:" + std::to_string(port_) + "x", 403},
      {"localhost:" + std::to_string(port_), 200},
      {host(), 200},
      {"localhost", 200},
  };
  for (const auto& [name, status] : hosts) {
    // The token is right in all the cases, so a 403 can come from the Host header alone.
    EXPECT_EQ(status_of(c, state, token, {{"Host", name}}), status) << name;
  }
}

TEST_F(ViewServerTest, OversizedRequestsAreRefused) {
  httplib::Client c = client();
  const httplib::Headers auth{{"X-Lumenrake-Token", kToken}};
  // One byte over the limit, the smallest body that has to be refused.
  const std::string body(kMaxRequestBody + 1, 'x');
  httplib::Result res = c.Post("/api/auto-range", auth, body, "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  // Here the address is too long, with 10000 characters in an unused parameter, and that has its
  // own status, 414.
  res = c.Get(("/api/state?pad=" + std::string(10000, 'a')).c_str(), auth);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 414);
  res = c.Get("/api/state", {{"X-Lumenrake-Token", kToken},
                             {"X-Pad", std::string(10000, 'a')}});
  // For an oversized header either outcome will do: the connection closed without an answer, or an
  // error status.
  EXPECT_TRUE(!res || res->status >= 400);
}

TEST_F(ViewServerTest, OnlyThePagesOwnFilesAreServed) {
  httplib::Client c = client();
  // With a valid token the refusal must be 404, the answer for an unknown path, and not the 403 of
  // a missing token.
  const httplib::Headers auth{{"X-Lumenrake-Token", kToken}};
  // "%2e" is an encoded dot, so one path climbs out of the folder only after decoding. "/viewXjs"
  // would match if a route's dot were read as a pattern for any character.
  for (const char* path :
       {"/index.html", "/../view/view.js", "/%2e%2e/%2e%2e/etc/passwd",
        "/etc/passwd", "/viewXjs", "/view.js/", "/api/file?path=/etc/passwd"}) {
    const httplib::Result res = c.Get(path, auth);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  // The page carries the token to its own scripts and styles.
  const httplib::Result page = c.Get("/", auth);
  ASSERT_TRUE(page);
  // A browser asks for scripts on its own, without the header, so the links within the page must
  // bring the token along.
  EXPECT_NE(page->body.find(std::string("view.js?token=") + kToken),
            std::string::npos);
}

// The pickers name a layer or view the file offers; what set a point is
// one of the page's words, else the plain "set".
TEST_F(ViewServerTest, LayerViewAndPointRequestsTakeOnlyWhatTheyKnow) {
  httplib::Client c = client();
  const httplib::Headers auth{{"X-Lumenrake-Token", kToken}};
  // The demo scene has neither named layers nor views, so both names are refused. "%3Cb%3E"
  // decodes to "<b>", a word the page does not use; the quote after "white 22: set" shows that
  // nothing of it was added to the note.
  const struct {
    const char* path;
    int status;
    const char* in_body;
  } cases[] = {
      {"/api/view-layer?name=ViewLayer", 400, "not a view layer"},
      {"/api/view?name=left", 400, "not a view"},
      {"/api/control?index=3&value=20&by=typed", 200, "white 20: typed"},
      {"/api/control?index=3&value=21&by=keys", 200,
       "white 21: moved with the arrow keys"},
      {"/api/control?index=3&value=22&by=%3Cb%3E", 200, "white 22: set\""},
  };
  for (const auto& k : cases) {
    const httplib::Result res = c.Post(k.path, auth, "", "");
    ASSERT_TRUE(res) << k.path;
    EXPECT_EQ(res->status, k.status) << k.path;
    EXPECT_NE(res->body.find(k.in_body), std::string::npos) << res->body;
  }
}

TEST_F(ViewServerTest, ImageAndStateAnswerAsTheSessionDoes) {
  httplib::Client c = client();
  const httplib::Headers auth{{"X-Lumenrake-Token", kToken}};
  httplib::Result res = c.Post("/api/control?index=1&value=4", auth, "", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The answer to a change is the new state, so the page needs no second request; popup entry 4 is
  // normals.
  EXPECT_NE(res->body.find("\"channel\":\"normals\""), std::string::npos);
  res = c.Get("/api/image", auth);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("X-Image-Width"), std::to_string(kW));
  // Asked straight from the session after the HTTP answer has arrived, with no change in between,
  // so both must give the same bytes.
  const DisplayImage direct = session_->image();
  EXPECT_EQ(res->get_header_value("X-Image-Channels"),
            std::to_string(direct.channels));
  // The body is the bare pixels without an image format; width and channel count travel in the
  // headers and the page needs them to read it.
  EXPECT_EQ(res->body, std::string(direct.pixels.begin(), direct.pixels.end()));
  // One past the eight entries of the popup: the session's refusal becomes a 400 with an "error"
  // field.
  res = c.Post("/api/control?index=1&value=9", auth, "", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("\"error\""), std::string::npos);
  // Frames go by index, not by their numbers.
  res = c.Post("/api/frame?index=1", auth, "", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("frame index 1: frames go by index from 0 to 0"),
            std::string::npos)
      << res->body;
}

// A non-loopback address of this machine, if it has one.
std::optional<in_addr> outside_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<in_addr> out;
  for (ifaddrs* a = list; a && !out; a = a->ifa_next) {
    // An interface may have no address, and the list also holds other families than IPv4, for
    // which the cast below would be wrong.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const in_addr addr = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
    // All addresses that begin with 127 are loopback. The address is in network byte order, so it
    // is turned round before the top byte is taken.
    if ((ntohl(addr.s_addr) >> 24) != 127) out = addr;
  }
  // The address was copied into `out`, so the list can go.
  freeifaddrs(list);
  return out;
}

TEST_F(ViewServerTest, ListensOnLoopbackOnly) {
  const std::optional<in_addr> outside = outside_address();
  // A machine without a network cannot show the difference, and the test is skipped there, not
  // passed.
  if (!outside) GTEST_SKIP() << "this machine has no address but loopback";
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port_));
  to.sin_addr = *outside;
  // The port is the viewer's, the address is not loopback: a server bound to all addresses would
  // accept this connection.
  const int connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
  EXPECT_NE(connected, 0) << "reached the viewer from " << inet_ntoa(*outside);
}

// The built tool serving in the background: its process and the port and
// query of the URL it printed (empty when it printed none).
struct ServingTool {
  pid_t pid = 0;
  int port = 0;
  std::string query;  // "?token=..."

  explicit ServingTool(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child has no use for the reading end; the actions run in the order in which they were
    // added.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The program's own path goes first, as argv[0], followed by the command and then the test's
    // arguments.
    args.insert(args.begin(), {LUMENRAKE_TOOL, "view"});
    args.push_back("--no-browser");
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so the vector must not change between here and
    // the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid, LUMENRAKE_TOOL, &actions, nullptr,
                                    argv.data(), environ);
    // The parent's writing end is closed right after. While it was open, read() below would not
    // see the end of the output even if the child had died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    const testing::Deadline deadline =
        testing::deadline_in(std::chrono::seconds(60));
    // Output arrives in pieces of any length, so it is gathered until the mention of Ctrl-C, by
    // which time the URL has been printed. A failed spawn skips the loop.
    while (spawned == 0 && printed.find("Ctrl-C") == std::string::npos) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, testing::ms_left(deadline)) == 0) {
        ADD_FAILURE() << "the viewer printed no URL in time: " << printed;
        break;
      }
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // Zero means that the tool has closed its output, usually by ending early; the port then
      // stays 0 unless a URL came before.
      if (n <= 0) break;
      printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string start = "http://127.0.0.1:";
    const std::size_t at = printed.find(start);
    if (at == std::string::npos) return;
    const std::string url = printed.substr(at, printed.find('\n', at) - at);
    port = std::stoi(url.substr(start.size()));
    query = url.substr(url.find("/?") + 1);
  }

  // Ctrl-C, then the exit status; a viewer that has not stopped within
  // the time limit is killed, and the test fails.
  int interrupt() {
    ::kill(pid, SIGINT);
    int status = 0;
    if (!testing::wait_until(
            pid, testing::deadline_in(std::chrono::seconds(30)), &status)) {
      ADD_FAILURE() << "the viewer did not stop within 30 s of Ctrl-C";
    }
    // The process has been waited for, so its number may soon belong to another one; 0 keeps the
    // destructor from signalling that.
    pid = 0;
    return status;
  }
  ~ServingTool() {
    // Reached with a live process when a test ends early, for example at a failed ASSERT. The wait
    // after the kill keeps a zombie from staying behind.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(ViewTool, CtrlCStopsTheServerCleanly) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  httplib::Client c("127.0.0.1", tool.port);
  const httplib::Result res = c.Get(("/api/state" + tool.query).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  const int status = tool.interrupt();
  // Ctrl-C must lead to an ordinary exit. A tool without a handler would be ended by the signal
  // itself, and then there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(c.Get("/api/state"));  // nobody listens any more
}

// A file without depth opens on the first channel it has.
TEST(ViewTool, OpensOnTheFirstChannelTheFileHas) {
  const fs::path file =
      fs::temp_directory_path() /
      ("lumenrake_view_normals_" + std::to_string(::getpid()) + ".exr");
  testing::write_tiny_exr(file.string(), 2, 1,
                          {{"ViewLayer.Normal.X", {0.0f, 1.0f}},
                           {"ViewLayer.Normal.Y", {0.0f, 0.0f}},
                           {"ViewLayer.Normal.Z", {1.0f, 0.0f}}});
  ServingTool tool({file.string()});
  // The port shows that the viewer started at all, without depth in the file; only then is there a
  // state to ask for.
  ASSERT_GT(tool.port, 0);
  httplib::Client c("127.0.0.1", tool.port);
  const httplib::Result res = c.Get(("/api/state" + tool.query).c_str());
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("\"channel\":\"normals\""), std::string::npos)
      << res->body;
  fs::remove(file);
}

}  // namespace
}  // namespace lumenrake::cli

namespace lumenrake::cli {
namespace {

TEST(ViewTool, BadStartsFailWithOneLine) {
  const fs::path scratch =
      fs::temp_directory_path() /
      ("lumenrake_view_start_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  { std::ofstream(scratch / "notes.exr") << "not an image\n"; }
  // The file is a valid EXR, but its one pass is not among those the effect has a channel for.
  testing::write_tiny_exr((scratch / "ao.exr").string(), 2, 1,
                          {{"ViewLayer.AO.X", {1.0f, 1.0f}}});
  // A header that reads and a pixel chunk cut short.
  const fs::path damaged = scratch / "damaged.exr";
  testing::write_tiny_exr(damaged.string(), 2, 1,
                          {{"ViewLayer.Depth.Z", {1.0f, 2.0f}}});
  // Cuts off the last four bytes, the size of one float, so the header still reads and the pixels
  // do not.
  fs::resize_file(damaged, fs::file_size(damaged) - 4);
  // A port already taken on loopback.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  // The port is left at 0, so the system picks a free one; getsockname below puts the number it
  // chose into `at`.
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // Listening, not just bound, so the port is held the way a running server holds it.
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string port = std::to_string(ntohs(at.sin_port));
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // As with the other commands, code 2 is for options that are wrong or do not go together and
  // code 1 for files and ports that fail. A piece of the message is enough here, since the number
  // of lines is checked on its own.
  const Case cases[] = {
      {{"view", "--no-browser"}, 2, "give FILE|PATTERN"},
      {{"view", "--demo", "shot.exr", "--no-browser"}, 2, "either"},
      {{"view", "--demo", "--frames", "1-2", "--no-browser"}, 2, "--frames"},
      {{"view", "--demo", "--port", "70000"}, 2, "--port"},
      {{"view", (scratch / "missing.exr").string(), "--no-browser"},
       1,
       "no such file"},
      {{"view", scratch.string(), "--no-browser"}, 1, "is a directory"},
      {{"view", (scratch / "notes.exr").string(), "--no-browser"},
       1,
       "not a readable OpenEXR file"},
      {{"view", (scratch / "ao.exr").string(), "--no-browser"},
       1,
       "no pass the effect shows"},
      {{"view", damaged.string(), "--no-browser"}, 1, "missing or damaged"},
      {{"view", "--demo", "--size", "64x36", "--port", port, "--no-browser"},
       1,
       "cannot listen"},
  };
  for (const Case& c : cases) {
    // This waits for the tool to end, so the cases have to fail at the start: a viewer that did
    // start would go on serving.
    const testing::ToolRun run = testing::run_tool(c.args, scratch);
    EXPECT_EQ(run.code, c.code) << c.args[1] << " " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // One newline means one line, so no usage text or second message follows the error.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  ::close(taken);
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace lumenrake::cli

// ------------------------------------------------- the server under attack

namespace lumenrake::cli {
namespace {

// A TCP connection to 127.0.0.1:port, non-blocking; -1 when refused.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect usually reports EINPROGRESS, which is not a failure: the connection is
  // still being made.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd ready{fd, POLLOUT, 0};
  // The socket becomes writable when the attempt is over; after 5 seconds without that it is given
  // up.
  if (::poll(&ready, 1, 5000) != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what the server answers on `fd` until it closes or `deadline`.
std::string read_answer(int fd, testing::Deadline deadline) {
  std::string got;
  char block[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // Covers the deadline and a failed poll alike; what has come in so far is still returned.
    if (::poll(&ready, 1, testing::ms_left(deadline)) != 1) break;
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    // Zero is an orderly close and a negative result an error such as a reset. Either way no more
    // will come.
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

// Sends `head`, then `line` over and over (at most `limit` bytes in all)
// until the server answers or closes; gives its answer. Within 30 s.
std::string flood(int port, const std::string& head, const std::string& line,
                  std::size_t limit) {
  const int fd = connect_to(port);
  if (fd < 0) return "no connection";
  const testing::Deadline deadline =
      testing::deadline_in(std::chrono::seconds(30));
  // Holds what the socket has not taken yet. The head goes out first, and lines are added when it
  // has run empty.
  std::string pending = head;
  std::size_t sent = 0;
  std::string got;
  while (testing::ms_left(deadline) > 0) {
    if (pending.empty() && sent < limit) {
      // 256 lines at a time keep the number of small sends down.
      for (int i = 0; i < 256; ++i) pending += line;
    }
    // Asks about writing just while there is something to write. Otherwise poll would return at
    // once over and over after the limit is reached.
    pollfd ready{
        fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&ready, 1, testing::ms_left(deadline)) != 1) break;
    // Looked at before sending, because the server may answer and close in the middle of the
    // flood, and its answer has to be read before more is written.
    if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
      got = read_answer(fd, testing::deadline_in(std::chrono::seconds(5)));
      break;
    }
    // MSG_NOSIGNAL turns a closed connection into an error return; the SIGPIPE it would otherwise
    // raise ends the whole test program.
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n < 0) {
      // A failed send does not mean that nothing was answered: the status may already wait in the
      // receive buffer.
      got = read_answer(fd, testing::deadline_in(std::chrono::seconds(5)));
      break;
    }
    sent += static_cast<std::size_t>(n);
    // A send may take part of the data, so the rest stays for the next round.
    pending.erase(0, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got;
}

// The status of the first answer in `answer`, or -1.
int status_in(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return -1;
  // "HTTP/1.1 " is 9 characters long, and atoi stops at the space after the number: "HTTP/1.1 431
  // ..." gives 431.
  return std::atoi(answer.c_str() + 9);
}

// The peak resident size of process `pid` (VmHWM), in kB.
long peak_kb_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:    22000 kB". The label is 6 characters long, and atol skips the
    // blanks before the number and stops after it.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string get_state(const ServingTool& tool, const std::string& headers) {
  // The query brings its own question mark. `headers` must end each line with CR LF itself; the
  // last CR LF here is the empty line that ends the head.
  return "GET /api/state" + tool.query +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(tool.port) + "\r\n" +
         headers + "\r\n";
}

TEST(ViewToolLimits, HeadersBeyondTheirCountOrSizeAre431) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  // Makes `count` headers with different names, so they cannot be merged or taken for repeats,
  // each with a value of `width` characters.
  const auto lines = [](int count, std::size_t width) {
    std::string out;
    for (int i = 0; i < count; ++i)
      out += "X-Pad-" + std::to_string(i) + ": " + std::string(width, 'a') +
             "\r\n";
    return out;
  };
  struct Case {
    std::string headers;
    int status;
  };
  // Pairs on both sides of a limit, first for the number of headers and then for their total size,
  // so a limit that moves shows in one of them.
  const Case cases[] = {
      {"", 200},
      {lines(62, 8), 200},    // with Host and Connection: 64 headers
      {lines(63, 8), 431},    // 65
      {lines(4, 7000), 200},  // about 28 kB
      {lines(5, 7000), 431},  // about 35 kB
  };
  for (const Case& c : cases) {
    const int fd = connect_to(tool.port);
    ASSERT_GE(fd, 0);
    // "Connection: close" makes the server hang up after its answer; without it read_answer would
    // wait for its whole deadline.
    const std::string request =
        get_state(tool, "Connection: close\r\n" + c.headers);
    // The socket does not block, so the request has to go out in one piece; a partial send stops
    // the test here.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    const std::string answer =
        read_answer(fd, testing::deadline_in(std::chrono::seconds(10)));
    ::close(fd);
    EXPECT_EQ(status_in(answer), c.status) << c.headers.size() << " bytes";
  }
}

// Twelve connections each sending header lines without end: each is
// answered 431 after a few kB, and the server's memory stays small.
TEST(ViewToolLimits, EndlessHeadersTakeNoMemory) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  // Taken with the tool already serving, so the memory for starting up and for the demo scene is
  // left out of the difference.
  const long before = peak_kb_of(tool.pid);
  std::vector<std::thread> attackers;
  // Sized before the threads start and not changed after that, so each thread can write its own
  // element without a lock.
  std::vector<std::string> answers(12);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // `i` is captured by value, since the loop goes on counting while the thread runs; the rest is
    // shared by reference and outlives the threads.
    attackers.emplace_back([&, i] {
      answers[i] =
          flood(tool.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                "X-A: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n",
                std::size_t{200} << 20);
    });
  }
  for (std::thread& t : attackers) t.join();
  for (const std::string& a : answers) EXPECT_EQ(status_in(a), 431) << a;
  // A peak does not go down again, so memory that was taken and given back before this point still
  // counts.
  const long after = peak_kb_of(tool.pid);
  // Before the bounds, one such connection took the server from 22 MB to
  // 761 MB.
  EXPECT_LT(after - before, 32 * 1024) << before << " kB, then " << after;
  // And it still answers.
  const int fd = connect_to(tool.port);
  ASSERT_GE(fd, 0);
  const std::string request = get_state(tool, "Connection: close\r\n");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(status_in(read_answer(
                fd, testing::deadline_in(std::chrono::seconds(10)))),
            200);
  ::close(fd);
}

// Connections that send a byte now and then, held open by a thread of
// their own until `stop`; `sent` counts their bytes.
struct SlowClients {
  std::vector<int> fds;
  // Written by the test's thread and read by the sending one, hence atomic.
  std::atomic<bool> stop{false};
  std::thread thread;

  SlowClients(int port, int count) {
    for (int i = 0; i < count; ++i) {
      // A connection that cannot be made is left out, so the size of `fds` tells how many are
      // really open.
      const int fd = connect_to(port);
      if (fd >= 0) fds.push_back(fd);
    }
    // Started once the list is complete. From then on the thread just reads it, and no lock is
    // needed.
    thread = std::thread([this] {
      // Ends without the empty line that would finish the head, so however often it is repeated
      // the request stays incomplete.
      const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      const testing::Deadline deadline =
          testing::deadline_in(std::chrono::seconds(60));
      for (std::size_t at = 0; !stop && testing::ms_left(deadline) > 0; ++at) {
        for (const int fd : fds)
          ::send(fd, &request[at % request.size()], 1, MSG_NOSIGNAL);
        // Half a second between bytes, slept in ten short naps, so `stop` is noticed within about
        // 50 ms and the destructor does not hold up the test.
        for (int i = 0; i < 10 && !stop; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~SlowClients() {
    // The order matters: the thread must have ended before the sockets are closed, or it could
    // send into a descriptor number that has been given to something else.
    stop = true;
    thread.join();
    for (const int fd : fds) ::close(fd);
  }
};

TEST(ViewToolLimits, SlowClientsNeitherStarveAGoodOneNorHoldTheExit) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  // More than the workers (8) and the connections held (64): the newest
  // ones close the longest waiting, and none holds a worker.
  SlowClients slow(tool.port, 100);
  EXPECT_EQ(slow.fds.size(), 100u);
  // Leaves the server time to take in the connections, so the good client really meets a crowded
  // server.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A good client, several times over, while the slow ones go on.
  for (int i = 0; i < 5; ++i) {
    // A new client each time means a new connection, which has to find its way past the slow ones
    // again.
    httplib::Client c("127.0.0.1", tool.port);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(5, 0);
    const httplib::Result res = c.Get(("/api/state" + tool.query).c_str());
    ASSERT_TRUE(res) << "request " << i << " unanswered";
    EXPECT_EQ(res->status, 200);
  }
  // Ctrl-C ends the tool at once, slow clients or not.
  const auto asked = std::chrono::steady_clock::now();
  ::kill(tool.pid, SIGINT);
  int status = 0;
  // interrupt() would allow 30 seconds; here the point is a quick end, so the wait is done by hand
  // with a limit of 3.
  const bool ended = testing::wait_until(
      tool.pid, testing::deadline_in(std::chrono::seconds(3)), &status);
  // As in interrupt(), so the destructor leaves the number of a process that is gone alone.
  tool.pid = 0;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  EXPECT_TRUE(ended) << "still serving 3 s after Ctrl-C";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Goes into GoogleTest's report, where a slow drift can be seen long before the limit is
  // reached.
  RecordProperty("exit_ms", static_cast<int>(took.count()));
}

// A request whose head comes a byte at a time is cut off at the request
// time, however often a byte comes.
TEST(ViewToolLimits, AHeadThatNeverEndsIsCutOff) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  const int fd = connect_to(tool.port);
  ASSERT_GE(fd, 0);
  // The test's own limit, longer than the server's is expected to be: if no answer comes by then,
  // `got` is empty and the check below fails.
  const testing::Deadline deadline =
      testing::deadline_in(std::chrono::seconds(15));
  std::string got;
  for (int i = 0; testing::ms_left(deadline) > 0; ++i) {
    // The text has 24 characters. From the 24th byte on, the last one, a space, is sent again and
    // again, so the header's value goes on without end.
    const char byte = "GET / HTTP/1.1\r\nX-Slow: "[std::min(i, 23)];
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
    pollfd ready{fd, POLLIN, 0};
    // The wait does two things: it spaces the bytes 300 ms apart and it notices the server's
    // answer as soon as it comes.
    if (::poll(&ready, 1, 300) == 1) {
      got = read_answer(fd, testing::deadline_in(std::chrono::seconds(2)));
      break;
    }
  }
  ::close(fd);
  // 408 is the status for a request that took too long, so the server must say why it closes the
  // connection.
  EXPECT_EQ(status_in(got), 408) << got;
}

TEST(ViewToolLimits, APortAnotherViewerHoldsIsRefused) {
  ServingTool first({"--demo", "--size", "64x36"});
  ASSERT_GT(first.port, 0);
  const fs::path scratch =
      fs::temp_directory_path() /
      ("lumenrake_view_port_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // Both are the same tool. If they bound their sockets with SO_REUSEPORT, Linux would let the
  // second one in and share the connections out between the two.
  const testing::ToolRun second =
      testing::run_tool({"view", "--demo", "--size", "64x36", "--port",
                         std::to_string(first.port), "--no-browser"},
                        scratch);
  EXPECT_EQ(second.code, 1) << second.out;
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1);
  // No address may be printed by a viewer that does not serve, as the user would open it and reach
  // the other one.
  EXPECT_EQ(second.out.find("http://"), std::string::npos) << second.out;
  // The first goes on answering alone.
  httplib::Client c("127.0.0.1", first.port);
  c.set_read_timeout(5, 0);
  // Repeated, because with two listeners a single request could reach the right one by chance.
  for (int i = 0; i < 5; ++i) {
    const httplib::Result res = c.Get(("/api/state" + first.query).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  fs::remove_all(scratch);
}

TEST(ViewToolLimits, RequestsFromAnotherOriginAre403) {
  ServingTool tool({"--demo", "--size", "64x36"});
  ASSERT_GT(tool.port, 0);
  const std::string port = std::to_string(tool.port);
  // A port beside the tool's own; 65535 is the highest there is, so 1 is taken there.
  const std::string other =
      std::to_string(tool.port == 65535 ? 1 : tool.port + 1);
  // An origin is scheme, host and port together, and a change in any of them makes it foreign.
  // "null" is what browsers send for a page without an origin of its own, such as a sandboxed
  // frame.
  const std::pair<std::string, int> origins[] = {
      {"", 200},
      {"http://127.0.0.1:" + port, 200},
      {"http://localhost:" + port, 200},
      {"http://evil.example", 403},
      {"null", 403},
      {"http://127.0.0.1:" + other, 403},
      {"https://127.0.0.1:" + port, 403},
      {"http://127.0.0.1:" + port + ".evil.example", 403},
  };
  httplib::Client c("127.0.0.1", tool.port);
  c.set_read_timeout(5, 0);
  for (const auto& [origin, status] : origins) {
    httplib::Headers headers;
    // An empty entry stands for a request without the header, as programs other than browsers send
    // it, and that is accepted.
    if (!origin.empty()) headers.emplace("Origin", origin);
    // A form's POST, token and all.
    const httplib::Result res =
        c.Post(("/api/depth?bits=16&" + tool.query.substr(1)).c_str(), headers,
               "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << origin;
    // The token is right in all the cases, so the origin alone decides between 200 and 403.
    EXPECT_EQ(res->status, status) << origin;
  }
}

}  // namespace
}  // namespace lumenrake::cli

// The lumenrake command: runs the effect module through the stand-in host
// on a file's auxiliary passes or on the built-in demo scene.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands/options.h"
#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/atomic_output.h"
#include "imageio/exr_input.h"
#include "passes/channel_kinds.h"
#include "session/effect_settings.h"

namespace {

using namespace lumenrake::cli;

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxJobs = 256;

int report(const char* message, int code) {
  std::fprintf(stderr, "lumenrake: %s\n", printable(message).c_str());
  return code;
}

std::vector<std::string> channel_choices() {
  std::vector<std::string> out;
  for (const ChannelKind& kind : popup_channel_kinds())
    out.emplace_back(kind.name);
  return out;
}

void add_source_options(CLI::App* app, SourceOptions& source,
                        bool with_module = true) {
  if (with_module) {
    app->add_option("--module", source.module,
                    "Effect module file (default: the one installed beside the "
                    "tool under ../lib/lumenrake/, else the build tree's)");
  }
  app->add_option("--layer", source.layer,
                  "View layer whose passes to use when several hold one "
                  "(default: the first in the file that holds each pass; EXR "
                  "sorts channel names, so that is the first alphabetically)");
  app->add_option("--map", source.maps,
                  "Map a channel type to file channels, TYPE=NAME[,NAME...]; "
                  "TYPE is a -c name or dpaa; repeatable (default: by name)");
  if (with_module) {
    app->add_option("--max-memory", source.max_memory,
                    "Refuse a job that would hold more memory than SIZE, "
                    "such as 512M or 1.5G (default: half the physical memory)");
  }
}

// The black and white points as typed, so that an error shows the text the
// user gave rather than the number it became.
CLI::Validator point_check() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0') return "";  // CLI11 says
        if (!(value >= -1e7 && value <= 1e7)) {
          return text + " is outside the effect's range -1e7 to 1e7";
        }
        return "";
      },
      "", "point");
}

void add_channel_option(CLI::App* app, std::string& channel,
                        bool with_all = false) {
  std::vector<std::string> choices = channel_choices();
  if (with_all) choices.emplace_back("all");
  app->add_option(
         "-c,--channel", channel,
         "Channel to show, in popup order: " +
             std::string(popup_channel_names()) +
             (with_all ? "; or all, every channel the file holds" : ""))
      ->capture_default_str()
      ->transform(CLI::IsMember(choices, CLI::ignore_case));
}

CLI::App* add_render(CLI::App& app, RenderOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "render",
      "Render one channel of an EXR file's passes through the effect");
  cmd->add_option("input", o.input,
                  "OpenEXR file, or a sequence's pattern with a # run or %04d "
                  "(shot.####.exr)")
      ->required();
  cmd->add_option(
         "-o,--output", o.output,
         "Output .png or .exr: a pattern for a sequence, or for a single "
         "INPUT whose name holds its frame number")
      ->required();
  add_channel_option(cmd, o.effect.channel);
  cmd->add_option("--black", o.effect.black,
                  "Black point, given to the effect as it is (default: see "
                  "--auto-range)")
      ->check(point_check());
  cmd->add_option("--white", o.effect.white,
                  "White point, given to the effect as it is (default: see "
                  "--auto-range)")
      ->check(point_check());
  cmd->add_flag("--invert", o.effect.invert,
                "Invert the depth map (default: off)");
  cmd->add_flag("--no-clamp", o.effect.no_clamp,
                "Leave 32-bit depth unclamped (default: clamped)");
  cmd->add_flag("--antialias", o.effect.antialias,
                "Use the anti-aliased depth pass (default: off)");
  cmd->add_flag("--auto-range", o.effect.auto_range,
                "Set black and white points from the shown pass's values, "
                "leaving out background depth (1e9 or more), values that are "
                "not finite, and P% at each end (--auto-range=P, default "
                "0.1; 0 for the exact smallest and largest). Not with "
                "--black or --white. Without any of the three, the tool "
                "chooses the auto range for depth and 0 to 1 (the colour as "
                "rendered) for unclamped colour, and says so on standard "
                "error; the effect's own defaults are -10000 and 10000")
      ->option_text("[=P]");
  cmd->add_flag("--grey", o.effect.grey,
                "Write a grey render (depth, object-id, coverage, "
                "material-id) to EXR as one Y channel instead of RGBA "
                "(default: RGBA)");
  cmd->add_flag("--range-per-frame", o.effect.range_per_frame,
                "In a sequence, an auto range for each frame (default: one "
                "over all frames, so that the sequence does not flicker)");
  cmd->add_flag("--id-colours", o.effect.id_colours,
                "Give each object or material ID a colour of its own (0 stays "
                "black), applied by the tool to the effect's output. Without "
                "it the output is the effect's own grey: the ID's low byte at "
                "8 bits, and at 16 bits the ID of a full value of 32768, "
                "which makes small IDs look black (default: off)");
  cmd->add_option("--bits", o.effect.bits, "Bits per component: 8, 16 or 32")
      ->check(CLI::IsMember({8, 16, 32}))
      ->default_str("8 for .png, 32 for .exr");
  cmd->add_option("--downsample", o.effect.downsample,
                  "Render at 1/N resolution through the downsample fractions")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cmd->add_flag("--legacy", o.effect.legacy,
                "Use the render command instead of the smart pair; 8 and 16 "
                "bits only (default: smart pair)");
  cmd->add_option("--frames", o.frames,
                  "Frames of the INPUT and OUTPUT patterns: A, A-B, A-BxN "
                  "(every N-th), joined by commas, such as 1-100x2,150 "
                  "(default: every frame of an INPUT pattern found on disk)");
  cmd->add_option("--jobs", o.jobs,
                  "Frames rendered in parallel, at most one per frame")
      ->check(CLI::Range(1, kMaxJobs))
      ->default_str("number of cores");
  cmd->add_flag("--keep-going", o.keep_going,
                "Render every frame that can be rendered when some fail, "
                "then list the failed ones (default: stop at the first)");
  cmd->add_flag("-q,--quiet", o.quiet,
                "Print neither the points chosen nor a sequence's progress, "
                "frame lines and summary (warnings and errors still show). "
                "Without it a sequence shows a progress line on a terminal, "
                "else one line per frame in frame order, then a summary");
  add_source_options(cmd, o.source);
  return cmd;
}

CLI::App* add_probe(CLI::App& app, ProbeOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "probe",
      "Print the effect's two info-panel lines for a click, for each point "
      "and channel");
  cmd->add_option("input", o.input, "OpenEXR file")->required();
  cmd->add_option("--at", o.at,
                  "Layer pixel X,Y of the click; repeatable. Pixel 0,0 is the "
                  "top left of the data window (see --origin)")
      ->required()
      ->allow_extra_args(false);
  add_channel_option(cmd, o.channel, true);
  cmd->add_option("--origin", o.origin,
                  "Where Y counts from: top-left, as the effect counts, or "
                  "bottom-left, for tools that count from the bottom")
      ->capture_default_str()
      ->check(CLI::IsMember({"top-left", "bottom-left"}));
  cmd->add_flag("--raw", o.raw,
                "Also print the file's own values at the pixel at full "
                "precision, on a third line (default: off)");
  cmd->add_option("--window", o.window, "Window clicked in: layer or comp")
      ->capture_default_str()
      ->check(CLI::IsMember({"layer", "comp"}));
  cmd->add_option("--downsample", o.downsample,
                  "Render resolution 1/N the click passes through")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  add_source_options(cmd, o.source);
  return cmd;
}

CLI::App* add_channels(CLI::App& app, ChannelsOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "channels", "List a file's passes and the channel type each maps to");
  cmd->add_option("input", o.input, "OpenEXR file")->required();
  add_source_options(cmd, o.source, false);
  return cmd;
}

CLI::App* add_sheet(CLI::App& app, SheetOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "sheet",
      "Render every channel a file holds at 8 bits onto one contact sheet, "
      "with the channel's name, the range used and its file channels under "
      "each tile; the points are chosen as by render");
  cmd->add_option("input", o.input, "OpenEXR file")->required();
  cmd->add_option("-o,--output", o.output, "Output .png")
      ->default_str("<input name>-sheet.png in the current directory");
  cmd->add_flag("--auto-range", o.auto_range,
                "The share P% left out at each end of the depth's auto range "
                "(--auto-range=P, default 0.1), and the unclamped colour "
                "auto-ranged too (default: 0 to 1)")
      ->option_text("[=P]");
  cmd->add_flag("--id-colours", o.id_colours,
                "A colour per object and material ID (default: the effect's "
                "grey)");
  cmd->add_flag("-q,--quiet", o.quiet, "Print nothing on success");
  add_source_options(cmd, o.source);
  return cmd;
}

CLI::App* add_demo(CLI::App& app, DemoOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "demo",
      "Render the built-in scene: every channel at 8, 16 and 32 bits, a "
      "contact sheet, and the readout at the centre");
  cmd->add_option("-o,--output", o.output_dir, "Output directory")
      ->capture_default_str();
  cmd->add_option("--size", o.size, "Scene size WxH")->capture_default_str();
  cmd->add_option("--scene-exr", o.scene_exr,
                  "Also write the scene's passes to this EXR file (default: "
                  "none)");
  cmd->add_option("--module", o.module,
                  "Effect module file (default: the one installed beside the "
                  "tool under ../lib/lumenrake/, else the build tree's)");
  cmd->add_option("--jobs", o.jobs, "Renders run in parallel")
      ->check(CLI::Range(1, kMaxJobs))
      ->default_str("number of cores");
  return cmd;
}

CLI::App* add_view(CLI::App& app, ViewOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "view",
      "Serve the effect's controls, the rendered channel and the info panel "
      "to a browser on this machine");
  cmd->add_option("input", o.input,
                  "OpenEXR file, or a sequence's pattern with a # run or %04d "
                  "(shot.####.exr)");
  cmd->add_flag("--demo", o.demo, "View the built-in demo scene instead");
  cmd->add_option("--size", o.size, "Demo scene size WxH")
      ->capture_default_str();
  cmd->add_option("--frames", o.frames,
                  "Frames of the INPUT pattern: A, A-B, A-BxN (every N-th), "
                  "joined by commas (default: every frame of the pattern "
                  "found on disk)");
  cmd->add_option("--port", o.port, "Port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_flag("--no-browser", o.no_browser,
                "Print the URL only; do not open it with xdg-open");
  add_source_options(cmd, o.source);
  return cmd;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("lumenrake: run the Lumenrake effect on renderer output",
               "lumenrake");
  app.require_subcommand(1);
  app.set_version_flag("--version", "lumenrake 1.6");
  RenderOptions render;
  ProbeOptions probe;
  ChannelsOptions channels;
  SheetOptions sheet;
  DemoOptions demo;
  ViewOptions view;
  const CLI::App* render_cmd = add_render(app, render);
  const CLI::App* probe_cmd = add_probe(app, probe);
  const CLI::App* channels_cmd = add_channels(app, channels);
  const CLI::App* sheet_cmd = add_sheet(app, sheet);
  const CLI::App* demo_cmd = add_demo(app, demo);
  const CLI::App* view_cmd = add_view(app, view);
  set_exr_threads(core_count());
  install_interrupt_cleanup();
  // A bare command that needs an input shows how to use it, as a usage
  // error.
  if (argc == 1) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  if (argc == 2) {
    for (const CLI::App* cmd :
         {render_cmd, probe_cmd, channels_cmd, sheet_cmd}) {
      if (cmd->get_name() == argv[1]) {
        std::fputs(cmd->help(app.get_name()).c_str(), stderr);
        return kExitUsage;
      }
    }
  }
  try {
    app.parse(argc, argv);
    if (render_cmd->parsed()) return run_render(render);
    if (probe_cmd->parsed()) return run_probe(probe);
    if (channels_cmd->parsed()) return run_channels(channels);
    if (sheet_cmd->parsed()) return run_sheet(sheet);
    if (demo_cmd->parsed()) return run_demo(demo);
    if (view_cmd->parsed()) return run_view(view);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return report(e.what(), kExitUsage);
  } catch (const UsageError& e) {
    return report(e.what(), kExitUsage);
  } catch (const InputError& e) {
    return report(e.what(), kExitInput);
  } catch (const std::exception& e) {
    return report(e.what(), kExitInput);
  }
  return 0;
}

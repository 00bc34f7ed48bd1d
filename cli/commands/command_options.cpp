/*
 * Declares the command line of the render, range, probe, channels, sheet, demo and view commands
 * with CLI11 and ties each one to the function that runs it. A declaring function creates an
 * options struct, binds its fields to options of the app it is given, and returns a closure over
 * that struct. Parsing then writes into the fields, and calling the closure afterwards runs the
 * command with them. The returned closure must therefore be kept until the parse is over, as it is
 * what keeps the bound fields alive. Options that several commands share come from the add_
 * helpers, so that their names, checks and help agree.
 */
#include "commands/command_options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/options.h"
#include "passes/channel_kinds.h"
#include "session/black_white_points.h"

namespace lumenrake::cli {

namespace {

// The names come from the same table as the effect's popup, in its order, so a channel added there
// is accepted by -c without a change here.
std::vector<std::string> channel_choices() {
  std::vector<std::string> out;
  for (const ChannelKind& kind : popup_channel_kinds())
    out.emplace_back(kind.name);
  return out;
}

// Binds the fields of source by reference, so source must outlive the parse. with_module governs
// two options, --module and --max-memory: a caller that passes false gets neither and has to
// declare any it still wants.
void add_source_options(CLI::App* app, SourceOptions& source,
                        bool with_module = true) {
  if (with_module) {
    app->add_option("--module", source.module,
                    "Effect module file (default: the one installed beside the "
                    "tool under ../lib/lumenrake/, else the build tree's)");
  }
  app->add_option("--view", source.view,
                  "View of a multi-view (stereo) file whose channels to use "
                  "(default: the file's default view, the first it lists)");
  app->add_option("--layer", source.layer,
                  "View layer whose passes to use (default: the one whose "
                  "passes map the most channel types, the first in the file "
                  "of those that map as many)");
  app->add_option("--map", source.maps,
                  "Map a channel type to file channels, TYPE=NAME[,NAME...]; "
                  "TYPE is a -c name or dpaa; repeatable, and for one TYPE "
                  "once per view or layer, the one of the view and layer used "
                  "applying (default: by name)");
  if (with_module) {
    app->add_option("--max-memory", source.max_memory,
                    "Refuse a job that would hold more memory than SIZE, "
                    "such as 512M or 1.5G (default: half the physical memory)");
  }
}

// The black and white points as typed, so that an error shows the text the
// user gave rather than the number it became.
CLI::Validator point_check() {
  // CLI11 takes an empty return as a pass and any other text as the error to show. The check works
  // on the typed text, before its conversion to a number, and leaves the text unchanged.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Text that is not wholly a number, such as "abc" or "12abc", is let through on purpose:
        // CLI11's own conversion then fails and reports it, so this check speaks only about the
        // range.
        if (end == text.c_str() || *end != '\0') return "";  // CLI11 says
        // Written as "not inside" rather than "below or above" because of NaN: strtod accepts
        // "nan", both comparisons are then false, and the negation turns it away. The rewritten
        // form would let it pass. Both limits themselves are accepted.
        if (!(value >= -kPointLimit && value <= kPointLimit)) {
          return text + " is outside the effect's range -1e7 to 1e7";
        }
        return "";
      },
      "", "point");
}

// The bound string must hold its default before this call, because capture_default_str reads it
// here for the help. transform, unlike check, replaces what was typed by the listed spelling:
// "DEPTH" arrives as "depth", so the commands need to compare with one spelling only.
void add_channel_option(CLI::App* app, std::string& channel,
                        bool with_all = false) {
  std::vector<std::string> choices = channel_choices();
  // "all" is not a channel of the popup, so it is accepted only for a command that asks for it,
  // which is probe. Elsewhere it is refused like any unknown name.
  if (with_all) choices.emplace_back("all");
  app->add_option(
         "-c,--channel", channel,
         "Channel to show, in popup order: " +
             std::string(popup_channel_names()) +
             (with_all ? "; or all, every channel the file holds" : ""))
      ->capture_default_str()
      ->transform(CLI::IsMember(choices, CLI::ignore_case));
}

// The field is an optional, which stays empty unless the option is given, so a command can tell
// "no range file" from an empty name.
void add_range_from_option(CLI::App* app,
                           std::optional<std::string>& range_from) {
  app->add_option("--range-from", range_from,
                  "Take the black and white points from a range file of "
                  "`lumenrake range`, so that every chunk of a shot uses the "
                  "shot's points (default: chosen as said under "
                  "--auto-range)");
}

// For the commands whose whole answer is the document. render declares a --json of its own, since
// there it replaces only the summary and the frame lines.
void add_json_flag(CLI::App* app, bool& json) {
  app->add_flag("--json", json,
                "Print the answer as one JSON document on standard output "
                "(schema 1, docs/json.md) instead of the text");
}

}  // namespace

std::function<int()> declare_render(CLI::App& app) {
  // The struct is on the heap because the options hold references to its fields: a local would be
  // gone before the parse. It is a shared_ptr because std::function needs a closure that can be
  // copied; copies then share the struct the parse filled in, at an unchanged address. The other
  // declaring functions follow the same pattern.
  auto options = std::make_shared<RenderOptions>();
  RenderOptions& o = *options;
  // A name without dashes makes a positional argument, so the input is given bare, while the
  // output needs -o.
  app.add_option("input", o.input,
                 "OpenEXR file, or a sequence's pattern with a # run or %04d "
                 "(shot.####.exr)")
      ->required();
  app.add_option(
         "-o,--output", o.output,
         "Output .png or .exr: a pattern for a sequence, or for a single "
         "INPUT whose name holds its frame number")
      ->required();
  add_channel_option(&app, o.effect.channel);
  app.add_option("--black", o.effect.black,
                 "Black point, given to the effect as it is (default: see "
                 "--auto-range)")
      ->check(point_check());
  app.add_option("--white", o.effect.white,
                 "White point, given to the effect as it is (default: see "
                 "--auto-range)")
      ->check(point_check());
  app.add_flag("--invert", o.effect.invert,
               "Invert the depth map (default: off)");
  app.add_flag("--no-clamp", o.effect.no_clamp,
               "Leave 32-bit depth unclamped (default: clamped)");
  app.add_flag("--antialias", o.effect.antialias,
               "Use the anti-aliased depth pass (default: off)");
  // A flag, so that P can be left out. A value has to be joined with "=": in "--auto-range 2" the
  // 2 is not taken as the share but read as the next positional argument. option_text shows that
  // form in the help.
  app.add_flag("--auto-range", o.effect.auto_range,
               "Set black and white points from the shown pass's values, "
               "leaving out background depth (1e9 or more), values that are "
               "not finite, and P% at each end (--auto-range=P, default "
               "0.1; 0 for the exact smallest and largest). Not with "
               "--black or --white. Without any of the three, the tool "
               "chooses the auto range for depth and 0 to 1 (the colour as "
               "rendered) for unclamped colour, and says so on standard "
               "error; the effect's own defaults are -10000 and 10000")
      ->option_text("[=P]");
  app.add_flag("--grey", o.effect.grey,
               "Write a grey render (depth, object-id, coverage, "
               "material-id) to EXR as one Y channel instead of RGBA "
               "(default: RGBA)");
  app.add_flag("--range-per-frame", o.effect.range_per_frame,
               "In a sequence, an auto range for each frame (default: one "
               "over all frames, so that the sequence does not flicker)");
  app.add_flag("--id-colours", o.effect.id_colours,
               "Give each object or material ID a colour of its own (0 stays "
               "black), applied by the tool to the effect's output. Without "
               "it the output is the effect's own grey: the ID's low byte at "
               "8 bits, and at 16 bits the ID of a full value of 32768, "
               "which makes small IDs look black (default: off)");
  // default_str sets only the help text and stores nothing, so without --bits the field keeps its
  // initial value and the depth has to be derived later from the output's extension.
  // capture_default_str would show that initial value instead.
  app.add_option("--bits", o.effect.bits, "Bits per component: 8, 16 or 32")
      ->check(CLI::IsMember({8, 16, 32}))
      ->default_str("8 for .png, 32 for .exr");
  // N is a divisor, so the range starts at 1, which is full resolution; 2 renders at half. 0 is
  // refused during the parse.
  app.add_option("--downsample", o.effect.downsample,
                 "Render at 1/N resolution through the downsample fractions")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_flag("--legacy", o.effect.legacy,
               "Use the render command instead of the smart pair; 8 and 16 "
               "bits only (default: smart pair)");
  // Stored as typed: no check is attached, so a malformed list is not noticed during the parse.
  app.add_option("--frames", o.frames,
                 "Frames of the INPUT and OUTPUT patterns: A, A-B, A-BxN "
                 "(every N-th), joined by commas, such as 1-100x2,150 "
                 "(default: every frame of an INPUT pattern found on disk)");
  // 0 is refused rather than read as "choose for me"; leaving the option out is how to get the
  // default. The default named here is help text only, as for --bits.
  app.add_option("--jobs", o.jobs,
                 "Frames rendered in parallel, at most one per frame")
      ->check(CLI::Range(1, kMaxJobs))
      ->default_str("number of cores");
  app.add_flag("--keep-going", o.keep_going,
               "Render every frame that can be rendered when some fail, "
               "then list the failed ones (default: stop at the first)");
  app.add_flag("--full-frame", o.full_frame,
               "For a crop, write the display window's frame: the data "
               "window's render at its place, opaque black (the effect's "
               "output where a layer has no channel) around it (default: "
               "the data window alone)");
  app.add_flag("-q,--quiet", o.quiet,
               "Print neither the points chosen nor a sequence's progress, "
               "frame lines and summary (warnings and errors still show). "
               "Without it a sequence shows a progress line on a terminal, "
               "else one line per frame in frame order, then a summary");
  // The one helper serves render, sheet and view, so a range file is named the same way in all
  // three.
  add_range_from_option(&app, o.range_from);
  app.add_flag("--json", o.json,
               "Print the summary as one JSON document on standard output "
               "instead of the frame lines and summary line: frames written, "
               "failed with their reasons, skipped, the time and the points "
               "used (schema 1, docs/json.md); the exit code is the same");
  add_source_options(&app, o.source);
  return [options] { return run_render(*options); };
}

std::function<int()> declare_range(CLI::App& app) {
  auto options = std::make_shared<RangeOptions>();
  RangeOptions& o = *options;
  app.add_option("input", o.input,
                 "The shot: a sequence's pattern with a # run or %04d "
                 "(shot.####.exr), or one OpenEXR file")
      ->required();
  app.add_option("-o,--output", o.output,
                 "The range file to write (JSON, schema 1)")
      ->required();
  // Declared here and not through add_channel_option, which would offer the whole popup where only
  // two channels use the points. The text is passed on as typed: the change to the listed spelling
  // that render's -c makes does not happen here.
  app.add_option("-c,--channel", o.channel,
                 "The channel whose points to find: depth or unclamped, the "
                 "channels the effect maps through the black and white "
                 "points")
      ->capture_default_str();
  app.add_flag("--antialias", o.antialias,
               "Range the anti-aliased depth pass where a frame has one, as "
               "render --antialias shows it (default: off)");
  app.add_flag("--auto-range", o.auto_range,
               "The share P% left out at each end (--auto-range=P, default "
               "0.1; 0 for the exact smallest and largest), as render takes "
               "it")
      ->option_text("[=P]");
  app.add_option("--frames", o.frames,
                 "Frames of the INPUT pattern: A, A-B, A-BxN (every N-th), "
                 "joined by commas (default: every frame found on disk)");
  app.add_option("--jobs", o.jobs, "Frames read in parallel")
      ->check(CLI::Range(1, kMaxJobs))
      ->default_str("number of cores");
  app.add_flag("--keep-going", o.keep_going,
               "Leave out the frames that cannot be read, name them, and "
               "write the range of the others (default: write nothing when "
               "a frame cannot be read)");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing but warnings and errors");
  // False, as ranging reads passes and runs no effect module. It must stay false while
  // --max-memory is declared below: with true the name would be added twice, and CLI11 throws on a
  // duplicate option when the command is declared, before anything is parsed.
  add_source_options(&app, o.source, false);
  // Bound to the same field the helper would use, but with its own help, since here the limit
  // applies to a frame and the default is shared by the frames read at once.
  app.add_option("--max-memory", o.source.max_memory,
                 "Refuse a frame that would hold more memory than SIZE, "
                 "such as 512M or 1.5G (default: half the physical memory, "
                 "shared by the frames read at once)");
  return [options] { return run_range(*options); };
}

std::function<int()> declare_probe(CLI::App& app) {
  auto options = std::make_shared<ProbeOptions>();
  ProbeOptions& o = *options;
  app.add_option("input", o.input, "OpenEXR file")->required();
  // An option that collects values would by default go on taking the bare words after it.
  // allow_extra_args(false) holds it to one value per --at, so in "--at 3,4 shot.exr --json" the
  // file name is left for the input. Several clicks repeat the option.
  app.add_option("--at", o.at,
                 "Layer pixel X,Y of the click; repeatable. Pixel 0,0 is the "
                 "top left of the data window (see --origin)")
      ->required()
      ->allow_extra_args(false);
  add_channel_option(&app, o.channel, true);
  // The default is captured from the struct's initial value, so that value should be one of the
  // two words the check accepts.
  app.add_option("--origin", o.origin,
                 "Where Y counts from: top-left, as the effect counts, or "
                 "bottom-left, for tools that count from the bottom")
      ->capture_default_str()
      ->check(CLI::IsMember({"top-left", "bottom-left"}));
  app.add_option("--in", o.in,
                 "What --at counts in: layer (the data window, as the effect "
                 "counts) or display (the display window's frame, for a "
                 "crop; the layer pixel it is is printed first)")
      ->capture_default_str()
      ->check(CLI::IsMember({"layer", "display"}));
  app.add_flag("--raw", o.raw,
               "Also print the file's own values at the pixel at full "
               "precision, on a third line (default: off)");
  app.add_option("--window", o.window, "Window clicked in: layer or comp")
      ->capture_default_str()
      ->check(CLI::IsMember({"layer", "comp"}));
  // The same limits as render's --downsample, so a click can be tried at each resolution that can
  // be rendered.
  app.add_option("--downsample", o.downsample,
                 "Render resolution 1/N the click passes through")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  add_json_flag(&app, o.json);
  add_source_options(&app, o.source);
  return [options] { return run_probe(*options); };
}

std::function<int()> declare_channels(CLI::App& app) {
  auto options = std::make_shared<ChannelsOptions>();
  ChannelsOptions& o = *options;
  app.add_option("input", o.input, "OpenEXR file")->required();
  // Affects both forms of the answer: the text gains a table at its end, and the JSON document an
  // "ids" list inside each Cryptomatte pass.
  app.add_flag("--ids", o.ids,
               "Also print which name each object and material ID stands for "
               "where the IDs come from a Cryptomatte layer (its manifest's "
               "names, numbered 1 on in the order of their bytes)");
  add_json_flag(&app, o.json);
  // run_channels only lists how passes map and loads no effect, so --view, --layer and --map are
  // all it needs from this group.
  add_source_options(&app, o.source, false);
  return [options] { return run_channels(*options); };
}

std::function<int()> declare_sheet(CLI::App& app) {
  auto options = std::make_shared<SheetOptions>();
  SheetOptions& o = *options;
  app.add_option("input", o.input, "OpenEXR file")->required();
  // Not required, unlike render's output: the default name depends on the input, which is unknown
  // at this point, so the help describes it in words and the field is left as it is.
  app.add_option("-o,--output", o.output, "Output .png")
      ->default_str("<input name>-sheet.png in the current directory");
  app.add_flag("--auto-range", o.auto_range,
               "The share P% left out at each end of the depth's auto range "
               "(--auto-range=P, default 0.1), and the unclamped colour "
               "auto-ranged too (default: 0 to 1)")
      ->option_text("[=P]");
  app.add_flag("--id-colours", o.id_colours,
               "A colour per object and material ID (default: the effect's "
               "grey)");
  app.add_flag("--full-frame", o.full_frame,
               "For a crop, each tile the display window's frame with the "
               "data window's render at its place, opaque black around it "
               "(default: the data window alone)");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing on success");
  add_range_from_option(&app, o.range_from);
  add_source_options(&app, o.source);
  return [options] { return run_sheet(*options); };
}

// Takes no input file, hence no --view, --layer or --map. --module and --max-memory are declared
// by hand because they are bound to fields of DemoOptions itself and not to a SourceOptions.
std::function<int()> declare_demo(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  DemoOptions& o = *options;
  app.add_option("-o,--output", o.output_dir, "Output directory")
      ->capture_default_str();
  // The size is kept as text here, with no check on its WxH form; view's --size is handled the
  // same way.
  app.add_option("--size", o.size, "Scene size WxH")->capture_default_str();
  app.add_option("--scene-exr", o.scene_exr,
                 "Also write the scene's passes to this EXR file (default: "
                 "none)");
  app.add_option("--stereo-exr", o.stereo_exr,
                 "Also write the scene as a stereo render of two view layers "
                 "to this EXR file, named as Blender names them: views left "
                 "and right, layers ViewLayer (every pass) and Backdrop "
                 "(colour and depth) (default: none)");
  app.add_option("--cryptomatte-exr", o.cryptomatte_exr,
                 "Also write the scene to this EXR file as a Blender render "
                 "whose object and material IDs are Cryptomatte layers "
                 "(ViewLayer.CryptoObject, ViewLayer.CryptoMaterial) with "
                 "manifests, without index passes (default: none)");
  app.add_option("--module", o.module,
                 "Effect module file (default: the one installed beside the "
                 "tool under ../lib/lumenrake/, else the build tree's)");
  app.add_option("--jobs", o.jobs, "Renders run in parallel")
      ->check(CLI::Range(1, kMaxJobs))
      ->default_str("number of cores");
  app.add_option("--max-memory", o.max_memory,
                 "Refuse a scene size that would hold more memory than SIZE, "
                 "such as 512M or 1.5G, and run fewer renders at once where "
                 "all would (default: half the physical memory)");
  return [options] { return run_demo(*options); };
}

std::function<int()> declare_view(CLI::App& app) {
  auto options = std::make_shared<ViewOptions>();
  ViewOptions& o = *options;
  // Not marked as required, unlike the input of the other commands, because with --demo there is
  // no file to name.
  app.add_option("input", o.input,
                 "OpenEXR file, or a sequence's pattern with a # run or %04d "
                 "(shot.####.exr)");
  app.add_flag("--demo", o.demo, "View the built-in demo scene instead");
  app.add_option("--size", o.size, "Demo scene size WxH")
      ->capture_default_str();
  app.add_option("--frames", o.frames,
                 "Frames of the INPUT pattern: A, A-B, A-BxN (every N-th), "
                 "joined by commas (default: every frame of the pattern "
                 "found on disk)");
  // 0 is let through although no service listens on it: by the usual socket convention, binding to
  // port 0 asks the system for a free port.
  app.add_option("--port", o.port, "Port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--no-browser", o.no_browser,
               "Print the URL only; do not open it with xdg-open");
  add_range_from_option(&app, o.range_from);
  add_source_options(&app, o.source);
  return [options] { return run_view(*options); };
}

}  // namespace lumenrake::cli

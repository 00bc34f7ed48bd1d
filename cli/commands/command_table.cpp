/*
 * Holds the table of subcommands and runs a command line over it. Each row's declare function puts
 * its options on a CLI11 subcommand and hands back a callable, which is called once parsing has
 * filled those options in. Table rows, subcommands and callables are matched by index, so the
 * three must stay in the same order. Whatever parsing or a command throws ends in one function
 * that prints a message and picks the exit code.
 */
#include "commands/command_table.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_options.h"
#include "commands/setting_words.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "imageio/exr_input.h"
#include "session/effect_settings.h"

namespace lumenrake::cli {

namespace {

// The size must match the rows: with a row too few the array still compiles, and its last entry
// has a null declare that run_command_line would call.
const std::array<Command, 7> kCommands = {{
    {"render", "Render one channel of an EXR file's passes through the effect",
     true, declare_render},
    {"range",
     "Write a shot's black and white points, the auto range over all its "
     "frames, to a range file that render, sheet and view take with "
     "--range-from, so that chunks of a shot rendered apart match",
     true, declare_range},
    {"probe",
     "Print the effect's two info-panel lines for a click, for each point "
     "and channel",
     true, declare_probe},
    {"channels", "List a file's passes and the channel type each maps to", true,
     declare_channels},
    {"sheet",
     "Render every channel a file holds at 8 bits onto one contact sheet, "
     "with the channel's name, the range used and its file channels under "
     "each tile; the points are chosen as by render",
     true, declare_sheet},
    {"demo",
     "Render the built-in scene: every channel at 8, 16 and 32 bits, a "
     "contact sheet, and the readout at the centre",
     false, declare_demo},
    {"view",
     "Serve the effect's controls, the rendered channel and the info panel "
     "to a browser on this machine",
     false, declare_view},
}};

}  // namespace

std::span<const Command> command_table() {
  return kCommands;
}

// Rethrows the error to sort it by type, so it must not be null. Handlers for derived types have
// to stay above those for their bases, with std::exception last of the named ones.
int report_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CLI::ParseError& e) {
    messages().error(e.what());
    return kExitUsage;
  } catch (const SettingError& e) {
    // The reworded error goes through the same handlers again, and its new type decides the exit
    // code.
    return report_error(in_user_terms(e));
  } catch (const UsageError& e) {
    messages().error(e.what());
    return kExitUsage;
  } catch (const InputError& e) {
    messages().error(e.what());
    return kExitInput;
  } catch (const std::logic_error& e) {
    messages().error(std::string("internal error: ") + e.what());
    return kExitInternal;
  } catch (const std::bad_alloc&) {
    messages().error("out of memory");
    return kExitInput;
  } catch (const std::exception& e) {
    // A library's own error on a file it reads or writes.
    messages().error(e.what());
    return kExitInput;
  } catch (...) {
    messages().error("internal error: an unknown exception");
    return kExitInternal;
  }
}

int run_command_line(int argc, char** argv) {
  CLI::App app("lumenrake: run the Lumenrake effect on renderer output",
               "lumenrake");
  app.require_subcommand(1);
  app.set_version_flag("--version", "lumenrake " LUMENRAKE_VERSION);
  std::vector<std::function<int()>> runs;
  std::vector<const CLI::App*> subcommands;
  for (const Command& command : command_table()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name),
                                       std::string(command.summary));
    // Must run before the parse, which only knows options already declared.
    runs.push_back(command.declare(*sub));
    subcommands.push_back(sub);
  }
  // OpenEXR's C++ library and its pool, which only EXR writing uses, are
  // loaded and started by the first write (exr_writer.cpp), so that other
  // commands do not pay for them.
  if (argc == 1) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  // A bare `lumenrake probe` gets its help on stderr and the usage code, while `lumenrake demo`,
  // which needs no input, goes on to the parse and runs.
  if (argc == 2) {
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
      if (command_table()[i].needs_input &&
          subcommands[i]->get_name() == argv[1]) {
        std::fputs(subcommands[i]->help(app.get_name()).c_str(), stderr);
        return kExitUsage;
      }
    }
  }
  try {
    app.parse(argc, argv);
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
      if (subcommands[i]->parsed()) return runs[i]();
    }
  } catch (const CLI::CallForHelp& e) {
    // CLI11 throws for help and version too, as kinds of ParseError; left to report_error, they
    // would end as usage errors.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (...) {
    return report_error(std::current_exception());
  }
  // Not normally reached, since require_subcommand(1) makes a parse without a subcommand throw.
  return 0;
}

}  // namespace lumenrake::cli

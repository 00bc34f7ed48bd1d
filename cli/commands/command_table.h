#pragma once

// The tool's commands, one row each, and the run of a command line over
// them: parsing, the command, and every error worded with its exit code.

#include <exception>
#include <functional>
#include <span>
#include <string_view>

namespace CLI {
class App;
}

namespace lumenrake::cli {

struct Command {
  std::string_view name;
  std::string_view summary;
  // The command cannot run without an input: a bare `lumenrake NAME`
  // prints its usage as a usage error.
  bool needs_input;
  // Declares the command's options on its subcommand and returns what runs
  // it with the values parsed.
  std::function<int()> (*declare)(CLI::App& app);
};

std::span<const Command> command_table();

// Parses ARGV against the table, runs the command and returns the exit
// code.
int run_command_line(int argc, char** argv);

// Prints the error's message and returns its exit code: 2 for a usage
// error, 1 for input the tool refuses (a file, a pass, the effect's own
// error), 70 for an internal error (a broken invariant).
int report_error(std::exception_ptr error);

}  // namespace lumenrake::cli

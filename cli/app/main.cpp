// The lumenrake command: runs the effect module through the stand-in host
// on a file's auxiliary passes or on the built-in demo scene.
#include "commands/command_table.h"
#include "imageio/atomic_output.h"

int main(int argc, char** argv) {
  lumenrake::cli::install_interrupt_cleanup();
  return lumenrake::cli::run_command_line(argc, argv);
}

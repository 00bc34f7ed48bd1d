#pragma once

// The options of each command, declared on its CLI11 subcommand. Each
// declare_* function declares them and returns what runs the command with
// the values parsed into them.

#include <functional>

namespace CLI {
class App;
}

namespace lumenrake::cli {

// Frames (or renders) in parallel at most.
inline constexpr int kMaxJobs = 256;

std::function<int()> declare_render(CLI::App& app);
std::function<int()> declare_range(CLI::App& app);
std::function<int()> declare_probe(CLI::App& app);
std::function<int()> declare_channels(CLI::App& app);
std::function<int()> declare_sheet(CLI::App& app);
std::function<int()> declare_demo(CLI::App& app);
std::function<int()> declare_view(CLI::App& app);

}  // namespace lumenrake::cli

// `lumenrake view`: the effect's controls and info panel in a browser, over
// one host session kept while the server runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>

#include "commands/options.h"
#include "diagnostics/errors.h"
#include "diagnostics/messages.h"
#include "imageio/exr_input.h"
#include "passes/channel_kinds.h"
#include "passes/pass_mapping.h"
#include "picture/demo_scene.h"
#include "picture/scene_size.h"
#include "sequence/frame_plan.h"
#include "sequence/range_file.h"
#include "session/effect_settings.h"
#include "session/module_path.h"
#include "session/source_options.h"
#include "view/view_server.h"
#include "view/view_session.h"

extern char** environ;

namespace lumenrake::cli {

namespace {

// Ctrl-C and SIGTERM reach the server through a pipe, since a signal
// handler may do little more than write to one.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
      throw InputError(std::string("cannot make a pipe: ") +
                       std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until a signal or wake().
  void wait() {
    char byte = 0;
    while (::read(g_signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void wake() { on_stop_signal(0); }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Opens the URL with xdg-open when there is a display to open it on; a
// text-mode browser would take over the terminal the server prints to.
void open_browser(const std::string& url) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    messages().status("no display to open a browser on; open the URL above");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(
        &actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int err =
      posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    messages().status(std::string("cannot run xdg-open (") +
                      std::strerror(err) + "); open the URL above");
    return;
  }
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

// The first channel in popup order that the passes give, so that the
// viewer opens on a picture; InputError when they give none.
int first_shown_popup(const ChannelSet& channels, const MappingOptions& mapping,
                      const std::string& label) {
  const PassMapping mapped = map_passes(channels, mapping, label);
  for (const std::string& note : mapped.notes) messages().note(note);
  for (const ChannelKind& kind : popup_channel_kinds()) {
    if (mapped.find(kind)) return kind.popup;
  }
  throw InputError(label +
                   ": no pass the effect shows (see `lumenrake channels`, or "
                   "--map TYPE=NAME)");
}

ViewSource view_source(const ViewOptions& options) {
  ViewSource source;
  source.mapping = mapping_options(options.source);
  source.memory_limit = memory_limit(options.source);
  if (options.demo) {
    if (options.range_from) throw UsageError("--range-from: not with --demo");
    if (!options.input.empty())
      throw UsageError("--demo: give either FILE|PATTERN or --demo");
    if (options.frames) throw UsageError("--frames: not with --demo");
    int width = 0, height = 0;
    parse_scene_size(options.size, width, height);
    source.label = "demo scene";
    source.scene = std::make_shared<const PassImage>(
        make_demo_scene(width, height, core_count()));
    source.frames = {{0, source.label, ""}};
    source.start_popup = first_shown_popup(
        channel_set(source.scene->channel_names), source.mapping, source.label);
    return source;
  }
  if (options.input.empty())
    throw UsageError("view: give FILE|PATTERN, or --demo");
  source.label = options.input;
  // The frames as render finds them; the input stands in for an output,
  // which the viewer has none of.
  source.frames =
      plan_frames(options.input, options.input, options.frames).jobs;
  // The first frame must be a file the tool reads; its open says why not.
  const std::string& first = source.frames.front().input;
  source.start_popup = first_shown_popup(channel_set(read_exr_info(first)),
                                         source.mapping, first);
  if (options.range_from) {
    source.shot_points = read_range_file(*options.range_from);
    source.shot_points_path = *options.range_from;
  }
  return source;
}

}  // namespace

int run_view(const ViewOptions& options) {
  ViewSource source = view_source(options);
  const std::string label = source.label;
  const EffectModule module(find_module(options.source.module));
  ViewAssets assets = ViewAssets::load(find_view_assets());
  ViewSession session(module, std::move(source));
  // A first frame that cannot be read fails the start, as a missing file
  // does, rather than serving a page that can only say so.
  if (const std::string error = session.state().error; !error.empty())
    throw InputError(error);
  ViewServer server(session, std::move(assets), make_token());
  server.bind(options.port);

  StopSignals signals;
  std::thread stopper([&] {
    signals.wait();
    server.stop();
  });
  std::printf("Viewing %s at\n  %s\nPress Ctrl-C to stop.\n", label.c_str(),
              server.url().c_str());
  std::fflush(stdout);
  if (!options.no_browser) open_browser(server.url());
  server.run();
  signals.wake();
  stopper.join();
  messages().status("view stopped");
  return 0;
}

}  // namespace lumenrake::cli

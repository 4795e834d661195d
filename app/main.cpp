// qavrin: the app. Parses the command line, then runs the scene tree until something quits it.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"

namespace {

constexpr std::string_view HELP = R"(Usage: qavrin [options]

  --base=URL        talk to the server at URL instead of the built-in one
  --game=ID         open the game or world pack ID at start
  --help            print this text and exit

Run modes and picture modes take further options; each prints a verdict line and exits with 0 or 1.
)";

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  qv::os::set_user_args(qv::os::Args::parse(argc, argv));
  if (qv::os::user_args().has("help")) {
    std::fwrite(HELP.data(), 1, HELP.size(), stdout);
    return 0;
  }
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);

  qv::SceneTree tree;
  tree.frame_started.connect(tree, [&tree](double) {
    if (g_stop) tree.quit(0);
  });
  return tree.run();
}

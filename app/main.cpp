// qavrin: the app. Checks the command line, then runs the app until something quits it.
#include <csignal>

#include "app/app.h"
#include "app/app_options.h"
#include "engine/os/args.h"
#include "games/lava/game.h"
#include "shell/checks/checks.h"
#include "worlds/crater/crater_tools.h"
#include "worlds/start/dev.h"
#include "worlds/start/start.h"

namespace {

// Only a sig_atomic_t flag is set, which a handler may do; the next frame's start reads it and
// quits the tree with 0.
void on_stop_signal(int) {
  qavrin::App::request_stop();
}

}  // namespace

int main(int argc, char** argv) {
  qv::os::set_user_args(qv::os::Args::parse(argc, argv));
  if (auto stop = qavrin::app_options().early_exit(qv::os::user_args(), "qavrin", qavrin::USAGE_HEAD))
    return stop->print();
  // The registrations come before the App, whose constructor already starts the first scene.
  qavrin::register_start_world();
  qavrin::lava::register_lava_game();
  qavrin::register_checks();
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  qv::SceneTree::SceneFactory first_scene;
  if (qv::os::user_args().has(qavrin::Dev::OPTION)) first_scene = qavrin::make_dev_scene;
  // This call only tests whether a tool is asked for; the factory makes the one that runs. Being
  // assigned last, a tool wins over the developer scene.
  if (qavrin::crater_tools::make_tool(qv::os::user_args().all()))
    first_scene = [] { return qavrin::crater_tools::make_tool(qv::os::user_args().all()); };
  qavrin::App app(qavrin::frame_limit(qv::os::user_args()), first_scene);
  if (auto seconds = qavrin::quit_after(qv::os::user_args())) app.set_quit_after(*seconds);
  return app.run();
}

// qavrin: the app. Parses the command line, then runs the app until something quits it.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "engine/os/args.h"

namespace {

constexpr std::string_view HELP = R"(Usage: qavrin [options]

  --base=URL        talk to the server at URL instead of the built-in one
  --game=ID         open the game or world pack ID at start
  --help            print this text and exit

Run modes and picture modes take further options; each prints a verdict line and exits with 0 or 1.
)";

void on_stop_signal(int) {
  qavrin::App::request_stop();
}

}  // namespace

int main(int argc, char** argv) {
  qv::os::set_user_args(qv::os::Args::parse(argc, argv));
  if (qv::os::user_args().has("help")) {
    std::fwrite(HELP.data(), 1, HELP.size(), stdout);
    return 0;
  }
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  qavrin::App app;
  return app.run();
}

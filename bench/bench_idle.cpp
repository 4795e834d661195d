// The app idling at its home screen, as a user runs it: the whole process against the local server, for a
// stretch of seconds (10 unless given), offscreen and, when Xvfb is installed, in a window on a virtual
// 1280x1024 X display. Prints per run the CPU the app used in that stretch (percent of one core), the frame
// rate of its loop and how many of those frames it drew (a still screen draws about one a second), and its
// resident memory at the end. Under Xvfb the X server's own CPU is shown beside the app's.
//
//   build/bench/bench_idle [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ServerProcess;

// The line the app logs once the packs are mounted and the home screen is up.
constexpr const char* HOME_LINE = "[boot] ";
// After the home line: the first requests and the first pictures settle before the stretch is measured.
constexpr auto SETTLE = 3s;

// User plus system CPU seconds the process has used so far; nullopt once it is gone.
std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The command name may hold spaces; the fields after it are space-separated, utime and stime 12th and 13th.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) utime = std::stoull(field);
    if (i == 13) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::optional<fs::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Idle {
  double app_cpu = 0;     // percent of one core
  double other_cpu = -1;  // the X server's, when there is one
  double loop_fps = 0;
  double drawn_fps = 0;
  long rss_kb = 0;
  std::string window;  // what the app said of its window, if anything
};

std::optional<Idle> run_idle(const std::string& base, std::vector<std::string> env, double seconds,
                             pid_t x_server) {
  const fs::path home = fs::temp_directory_path() / ("qavrin-idle-" + std::to_string(::getpid()));
  fs::remove_all(home);
  env.push_back("XDG_DATA_HOME=" + home.string());
  env.push_back("SDL_AUDIODRIVER=dummy");
  auto app = ChildProcess::start({QAVRIN_APP_PATH, "--base=" + base}, env);
  if (!app) {
    std::fprintf(stderr, "cannot start the app: %s\n", app.error().message.c_str());
    return std::nullopt;
  }
  if (!(*app)->wait_for_line(HOME_LINE, 30s)) {
    std::fprintf(stderr, "the app never reached its home screen\n");
    return std::nullopt;
  }
  std::this_thread::sleep_for(SETTLE);
  const pid_t pid = (*app)->pid();
  const auto app_before = cpu_seconds(pid);
  const auto x_before = x_server > 0 ? cpu_seconds(x_server) : std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto app_after = cpu_seconds(pid);
  const auto x_after = x_server > 0 ? cpu_seconds(x_server) : std::nullopt;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Idle idle;
  idle.rss_kb = resident_kb(pid);
  if (!app_before || !app_after) return std::nullopt;
  idle.app_cpu = 100 * (*app_after - *app_before) / elapsed;
  if (x_before && x_after) idle.other_cpu = 100 * (*x_after - *x_before) / elapsed;
  const int code = (*app)->stop();
  if (code != 0) std::fprintf(stderr, "the app exited with %d\n", code);

  // "[app] 780 פריימים ב־13.0 שניות: 59.9 בשנייה, 15 מהם צוירו": frames, seconds, frames a second, drawn.
  const std::regex frames(R"(\[app\] (\d+) פריימים ב־([\d.]+) שניות: ([\d.]+) בשנייה, (\d+) מהם צוירו)");
  const std::regex window(R"(\[render\] window .*)");
  for (const std::string& line : (*app)->output_lines()) {
    std::smatch m;
    if (std::regex_search(line, m, frames)) {
      idle.loop_fps = std::stod(m[3]);
      idle.drawn_fps = std::stod(m[4]) / std::stod(m[2]);
    } else if (std::regex_search(line, m, window)) {
      idle.window = m[0];
    }
  }
  fs::remove_all(home);
  return idle;
}

void print(const char* what, const Idle& idle) {
  char x[32] = "";
  if (idle.other_cpu >= 0) std::snprintf(x, sizeof x, " (X server %.1f%%)", idle.other_cpu);
  std::printf("%-24s cpu %5.1f%% of a core%s, loop %5.1f frames/s, drawn %5.1f frames/s, rss %ld MB\n", what,
              idle.app_cpu, x, idle.loop_fps, idle.drawn_fps, idle.rss_kb / 1024);
  if (!idle.window.empty()) std::printf("%-24s %s\n", "", idle.window.c_str());
  std::fflush(stdout);  // before the next run's programs write to standard error
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: bench_idle [seconds]\n");
    return 2;
  }
  // Each run chooses its display itself; the bench's own must not leak into it.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");

  auto server = ServerProcess::start();
  if (!server) {
    std::fprintf(stderr, "cannot start the server: %s\n", server.error().message.c_str());
    return 1;
  }
  std::printf("the idle home screen over %.0f s\n", seconds);
  std::fflush(stdout);
  int failed = 0;
  if (auto idle = run_idle((*server)->base_url(), {"SDL_VIDEODRIVER=offscreen"}, seconds, 0))
    print("offscreen", *idle);
  else
    ++failed;

  const auto xvfb = find_program("Xvfb");
  if (!xvfb) {
    std::printf("%-24s skipped: Xvfb is not installed\n", "window under Xvfb");
    return failed;
  }
  // -displayfd 1: Xvfb picks a free display and prints its number on standard output once it listens.
  auto x = ChildProcess::start(
      {xvfb->string(), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
  const auto display = x ? (*x)->first_line(10s) : std::nullopt;
  if (!display) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return failed + 1;
  }
  if (auto idle = run_idle((*server)->base_url(), {"DISPLAY=:" + *display}, seconds, (*x)->pid()))
    print("window under Xvfb", *idle);
  else
    ++failed;
  return failed;
}

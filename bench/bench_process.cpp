// The app as a whole process, side by side with the bare SDL2 + GL program (bench/bare_window.cpp), each run
// as a child process, the two interleaved and in alternating order so that a busy machine slows both alike:
//   start-up   exec to the first home frame and quit (--quit-after=0), medians of many pairs;
//   idle       resident memory and CPU use of a home screen left alone, over 10 s after it settled;
//   sha256     a one-shot hash of a 64 MiB file through our code against `openssl dgst -sha256`.
// Offscreen, and again under Xvfb when it is installed. The app runs against a local server, with its packs
// stored by a first run that is not counted.
//
//   bench_process [--pairs=N] [--idle-runs=N] [--only=startup,idle,sha256] [--app=PATH] [--sha256=PATH]
//                 [--before=PATH]
// (--app and --sha256 time another build of those programs; --before adds another build of the app to each
// start-up round, for a before-and-after side by side.)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_bytes.h"
#include "engine/io/files.h"
#include "engine/os/args.h"
#include "server/testing/server_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double IDLE_SETTLE_S = 3.0;
constexpr double IDLE_SPAN_S = 10.0;
constexpr std::size_t SHA_FILE_BYTES = 64u << 20;

struct Env {
  std::vector<std::string> vars;  // added to (or replacing in) this process's environment
};

std::vector<std::string> merged_env(const Env& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool replaced = std::any_of(extra.vars.begin(), extra.vars.end(),
                                [&](const std::string& v) { return v.substr(0, v.find('=')) == name; });
    if (!replaced) out.push_back(std::move(var));
  }
  out.insert(out.end(), extra.vars.begin(), extra.vars.end());
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const Env& env) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto vars = merged_env(env);
  std::vector<char*> envp;
  for (const auto& v : vars)
    envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Wall seconds from exec to exit; nullopt when the program failed.
std::optional<double> time_run(const std::vector<std::string>& args, const Env& env) {
  const auto start = Clock::now();
  pid_t pid = spawn(args, env);
  if (pid < 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (exit_code_of(status) != 0) return std::nullopt;
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Program {
  std::string name;
  std::vector<std::string> args;
  Env env;
};

// Runs the programs `rounds` times, interleaved, each round in an order turned by one from the last, so
// that none is always first after a pause; the medians, in the order given.
std::optional<std::vector<double>> time_rounds(const std::vector<const Program*>& programs, int rounds) {
  std::vector<std::vector<double>> times(programs.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(i)) % programs.size();
      const Program& p = *programs[which];
      auto t = time_run(p.args, p.env);
      if (!t) {
        std::fprintf(stderr, "%s failed\n", p.name.c_str());
        return std::nullopt;
      }
      times[which].push_back(*t);
    }
  }
  std::vector<double> medians;
  for (auto& t : times)
    medians.push_back(median(t));
  return medians;
}

std::optional<std::pair<double, double>> time_pairs(const Program& a, const Program& b, int pairs) {
  auto t = time_rounds({&a, &b}, pairs);
  if (!t) return std::nullopt;
  return std::pair{(*t)[0], (*t)[1]};
}

// VmRSS of a running process in MB; nullopt once it is gone.
std::optional<double> rss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return std::nullopt;
}

// User plus system CPU seconds a running process has used so far.
std::optional<double> cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Idle {
  double rss_mb = 0;   // median of the samples over the span
  double peak_mb = 0;  // highest sample
  double cpu = 0;      // CPU seconds per wall second over the span (1.0 = one core)
};

// Starts the program (which must stay up past the span), lets it settle, then samples it over the span.
std::optional<Idle> idle_run(const Program& p) {
  pid_t pid = spawn(p.args, p.env);
  if (pid < 0) return std::nullopt;
  const auto start = Clock::now();
  std::this_thread::sleep_until(start + std::chrono::duration<double>(IDLE_SETTLE_S));
  auto cpu0 = cpu_s(pid);
  const auto t0 = Clock::now();
  std::vector<double> samples;
  while (Clock::now() - t0 < std::chrono::duration<double>(IDLE_SPAN_S)) {
    if (auto rss = rss_mb(pid)) samples.push_back(*rss);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  auto cpu1 = cpu_s(pid);
  const double span = std::chrono::duration<double>(Clock::now() - t0).count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!cpu0 || !cpu1 || samples.empty()) {
    std::fprintf(stderr, "%s ended before the span did\n", p.name.c_str());
    return std::nullopt;
  }
  return Idle{median(samples), *std::max_element(samples.begin(), samples.end()), (*cpu1 - *cpu0) / span};
}

// An Xvfb of our own on a display nobody uses, stopped when the object goes.
class Xvfb {
 public:
  static std::optional<Xvfb> start() {
    const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    std::string path;
    for (const char* c : candidates)
      if (access(c, X_OK) == 0) path = c;
    if (path.empty()) return std::nullopt;
    for (int display = 90 + getpid() % 50; display < 200; ++display) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
      const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
      if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
      const std::string name = ":" + std::to_string(display);
      pid_t pid = spawn({path, name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
      if (pid < 0) return std::nullopt;
      for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Xvfb x;
      x._pid = pid;
      x._display = name;
      return x;
    }
    return std::nullopt;
  }
  Xvfb(Xvfb&& other) noexcept : _pid(std::exchange(other._pid, -1)), _display(other._display) {}
  ~Xvfb() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      waitpid(_pid, nullptr, 0);
    }
  }
  const std::string& display() const { return _display; }

 private:
  Xvfb() = default;
  pid_t _pid = -1;
  std::string _display;
};

const fs::path& sha_file() {
  static const fs::path path = [] {
    fs::path p = fs::path(QV_BENCH_DIR) / "sha256-64mib.bin";
    std::error_code ec;
    if (fs::file_size(p, ec) != SHA_FILE_BYTES) {
      (void)qv::io::write_file_atomic(p, qavrin::bench::bench_bytes(SHA_FILE_BYTES));
    }
    return p;
  }();
  return path;
}

void print_pair(const char* what, const char* unit, double ours, double bare, const char* ratio_note) {
  std::printf("  %-34s app %8.3f %-3s  bare %8.3f %-3s  %.2fx%s\n", what, ours, unit, bare, unit, ours / bare,
              ratio_note);
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = qv::os::Args::parse(argc, argv);
  const int pairs = std::max(1, std::atoi(args.value_or("pairs", "21").c_str()));
  const int idle_runs = std::max(1, std::atoi(args.value_or("idle-runs", "1").c_str()));
  const std::string only = args.value_or("only", "startup,idle,sha256");
  const std::string app_path = args.value_or("app", QAVRIN_APP_PATH);
  const std::string sha256_path = args.value_or("sha256", QV_SHA256_ONCE_PATH);
  const std::string before_path = args.value_or("before", "");
  auto wanted = [&](const char* part) { return only.find(part) != std::string::npos; };

  auto server = qavrin::server::testing::ServerProcess::start();
  if (!server) {
    std::fprintf(stderr, "server: %s\n", server.error().message.c_str());
    return 1;
  }
  const fs::path home = fs::path(QV_BENCH_DIR) / "process-home";
  const std::string base = "--base=" + (*server)->base_url();

  struct Display {
    std::string name;
    Env env;
  };
  std::vector<Display> displays{{"offscreen", {{"SDL_VIDEODRIVER=offscreen"}}}};
  std::optional<Xvfb> xvfb = Xvfb::start();
  if (xvfb)
    displays.push_back({"Xvfb", {{"SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb->display()}}});
  else
    std::printf("(no Xvfb: offscreen only)\n");

  for (const auto& display : displays) {
    Env env = display.env;
    env.vars.push_back("XDG_DATA_HOME=" + home.string());
    const Program app_once{"app", {app_path, base, "--quit-after=0"}, env};
    const Program bare_once{"bare", {QV_BARE_WINDOW_PATH}, env};
    // The first run stores the packs; neither it nor the bare program's first run counts.
    if (!time_run(app_once.args, app_once.env) || !time_run(bare_once.args, bare_once.env)) {
      std::fprintf(stderr, "a first run under %s failed\n", display.name.c_str());
      return 1;
    }
    std::printf("%s:\n", display.name.c_str());
    if (wanted("startup")) {
      const Program before_once{"app before", {before_path, base, "--quit-after=0"}, env};
      std::vector<const Program*> programs{&app_once, &bare_once};
      if (!before_path.empty()) programs.push_back(&before_once);
      auto t = time_rounds(programs, pairs);
      if (!t) return 1;
      char note[64];
      std::snprintf(note, sizeof note, "  (medians of %d interleaved rounds)", pairs);
      print_pair("start-up, exec to first frame", "s", (*t)[0], (*t)[1], note);
      if (!before_path.empty()) print_pair("  the --before= build", "s", (*t)[2], (*t)[1], "");
    }
    if (wanted("idle")) {
      const std::string stay = std::to_string(IDLE_SETTLE_S + IDLE_SPAN_S + 5);
      const Program app_idle{"app", {app_path, base, "--quit-after=" + stay}, env};
      const Program bare_idle{"bare", {QV_BARE_WINDOW_PATH, stay}, env};
      std::vector<double> rss_a, rss_b, peak_a, peak_b, cpu_a, cpu_b;
      for (int i = 0; i < idle_runs; ++i) {
        for (const Program* p :
             i % 2 ? std::vector{&bare_idle, &app_idle} : std::vector{&app_idle, &bare_idle}) {
          auto idle = idle_run(*p);
          if (!idle) return 1;
          (p == &app_idle ? rss_a : rss_b).push_back(idle->rss_mb);
          (p == &app_idle ? peak_a : peak_b).push_back(idle->peak_mb);
          (p == &app_idle ? cpu_a : cpu_b).push_back(idle->cpu * 100);
        }
      }
      print_pair("resident memory at home, settled", "MB", median(rss_a), median(rss_b), "");
      print_pair("peak resident memory over 10 s", "MB", median(peak_a), median(peak_b), "");
      print_pair("CPU of an idle home over 10 s", "%", median(cpu_a), median(cpu_b), "  (100% = one core)");
    }
  }

  if (wanted("sha256")) {
    const std::string file = sha_file().string();
    const Program ours{"bench_sha256_once", {sha256_path, file}, {}};
    const Program openssl{"openssl", {"/usr/bin/openssl", "dgst", "-sha256", file}, {}};
    (void)time_run(openssl.args, openssl.env);  // the file in the page cache for both
    auto t = time_pairs(ours, openssl, pairs);
    if (!t) return 1;
    std::printf("sha256 of a 64 MiB file, whole process (medians of %d interleaved pairs):\n", pairs);
    std::printf("  ours %.3f s (%.0f MB/s)  openssl %.3f s (%.0f MB/s)  speed %.2fx openssl's\n", t->first,
                SHA_FILE_BYTES / 1e6 / t->first, t->second, SHA_FILE_BYTES / 1e6 / t->second,
                t->second / t->first);
  }
  return 0;
}

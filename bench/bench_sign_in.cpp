// Password sign-ins on the app server (SQLite in a fresh data folder), whose slow hash runs off the I/O
// thread. Side by side, one run:
//   - "hash": one password hash in this process (the cost every sign-in pays);
//   - "alone": SIGN_INS sign-ins one after another on a quiet server, and NAME_CHECKS name checks likewise;
//   - "busy": SIGN_INS sign-ins all at once, while another client sends name checks one after another.
// Figures: p50/p99 in milliseconds; the goal is that the name checks' p99 while the sign-ins run
// ("busy_check_p99_ms") stays near their p99 alone ("alone_check_p99_ms"), the hashes never holding the I/O
// thread. Each request is a loopback connection of its own. Bounded: a few hundred requests.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/json_util.h"
#include "server/password_hash.h"
#include "server/testing/app_client.h"
#include "server/testing/server_process.h"

namespace {

using qavrin::server::testing::AppClient;
using qavrin::server::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

constexpr int SIGN_INS = 50;
constexpr int NAME_CHECKS = 200;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// The accounts' names: two Hebrew letters and a number.
std::string name_of(int i) {
  return fmt::format("בנ{}", i);
}

bool is_ok(const qv::Json& reply) {
  return qv::io::get_path(reply, "ok") == qv::Json(true);
}

// The server with SIGN_INS accounts, each opened on the device it signs in on.
struct Setup {
  std::filesystem::path folder;
  std::unique_ptr<ServerProcess> server;
  std::string failure;

  Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qavrin-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      failure = "mkdtemp failed";
      return;
    }
    folder = pattern;
    auto started = ServerProcess::start({}, {"--data=" + folder.string(), "--guest-min-age=0"},
                                        ServerProcess::Mode::App);
    if (!started) {
      failure = started.error().message;
      return;
    }
    server = std::move(*started);
    const AppClient app(server->port());
    for (int i = 0; i < SIGN_INS; ++i) {
      auto guest = app.make_guest();
      const qv::Json opened = guest ? app.post("/api/kid/open", {{"pid", guest->id},
                                                                 {"tok", guest->tok},
                                                                 {"name", name_of(i)},
                                                                 {"pw", "2468"},
                                                                 {"dv", fmt::format("device-{}", i)}})
                                    : qv::Json();
      if (!is_ok(opened)) {
        failure = "an account could not be opened: " + opened.dump();
        return;
      }
    }
  }
  ~Setup() {
    server.reset();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool sign_in(const AppClient& app, int i) {
  return is_ok(
      app.post("/api/kid/login",
               {{"name", name_of(i)}, {"pw", "2468"}, {"dv", fmt::format("device-{}", i)}, {"rem", true}}));
}

double name_check(const AppClient& app, int i) {
  const auto start = Clock::now();
  (void)app.post("/api/kid/name/check", {{"name", fmt::format("חופשי{}", i)}, {"pid", ""}});
  return ms_since(start);
}

void BM_Hash(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(qavrin::server::hash_password("2468"));
    ms.push_back(ms_since(start));
  }
  state.counters["hash_p50_ms"] = percentile(ms, 0.50);
}
BENCHMARK(BM_Hash)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Alone(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) return state.SkipWithError(s.failure.c_str());
  const AppClient app(s.server->port());
  for (auto _ : state) {
    std::vector<double> sign_in_ms;
    for (int i = 0; i < SIGN_INS; ++i) {
      const auto start = Clock::now();
      if (!sign_in(app, i)) return state.SkipWithError("a sign-in failed");
      sign_in_ms.push_back(ms_since(start));
    }
    std::vector<double> check_ms;
    for (int i = 0; i < NAME_CHECKS; ++i)
      check_ms.push_back(name_check(app, i));
    state.counters["alone_sign_in_p50_ms"] = percentile(sign_in_ms, 0.50);
    state.counters["alone_sign_in_p99_ms"] = percentile(sign_in_ms, 0.99);
    state.counters["alone_check_p50_ms"] = percentile(check_ms, 0.50);
    state.counters["alone_check_p99_ms"] = percentile(check_ms, 0.99);
  }
}
BENCHMARK(BM_Alone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Busy(benchmark::State& state) {
  Setup& s = setup();
  if (!s.failure.empty()) return state.SkipWithError(s.failure.c_str());
  const AppClient app(s.server->port());
  for (auto _ : state) {
    std::vector<double> sign_in_ms(SIGN_INS);
    std::atomic<int> failed = 0;
    std::atomic<int> running = SIGN_INS;
    std::vector<double> check_ms;
    std::thread checker([&] {
      for (int i = 0; running.load() > 0 || i < 20; ++i)
        check_ms.push_back(name_check(app, i));
    });
    std::vector<std::thread> kids;
    for (int i = 0; i < SIGN_INS; ++i) {
      kids.emplace_back([&, i] {
        const auto start = Clock::now();
        if (!sign_in(app, i)) ++failed;
        sign_in_ms[i] = ms_since(start);
        --running;
      });
    }
    for (auto& t : kids)
      t.join();
    checker.join();
    if (failed > 0) return state.SkipWithError(fmt::format("{} sign-ins failed", failed.load()).c_str());
    state.counters["busy_sign_in_p50_ms"] = percentile(sign_in_ms, 0.50);
    state.counters["busy_sign_in_p99_ms"] = percentile(sign_in_ms, 0.99);
    state.counters["busy_check_p50_ms"] = percentile(check_ms, 0.50);
    state.counters["busy_check_p99_ms"] = percentile(check_ms, 0.99);
    state.counters["busy_checks"] = static_cast<double>(check_ms.size());
  }
}
BENCHMARK(BM_Busy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The app's server's party rooms under load, on loopback: ROOMS rooms of PLAYERS players each (a host who
// opens the room and asks for more, and finders who join it), all started, every player sending its position
// record every POS_EVERY_S as the app does, for RELAY_S seconds.
//
// Figures: "p50_ms" and "p99_ms" of the relay delay (from a position sent to the same record read by another
// player of the room; goal p99 <= 5), "relayed" (records read), "expected" (what the players should have
// read), and "server_cpu_pct" (the server's user plus system CPU time over the wall time of the relaying, in
// percent of one core).
//
// The clients run on one thread of this process; each record carries its send time in "x" (seconds since the
// start, well inside the protocol's bound of 4000), so a reader knows its delay on the same clock.
// Bounded: at most LIMIT_S of real time; the server's data folder is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/party/party_protocol.h"
#include "server/testing/server_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
namespace pp = qavrin::party_protocol;
using tcp = asio::ip::tcp;
using ServerProcess = qavrin::server::testing::ServerProcess;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<beast::tcp_stream>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr int ROOMS = 100;
constexpr int PLAYERS = 4;
constexpr double POS_EVERY_S = 0.125;
constexpr double RELAY_S = 10.0;
constexpr int LIMIT_S = 120;
// NOTE: names for the texts that go into co_await expressions; GCC 12 mishandles literals there.
constexpr std::string_view T_WEL = "wel";
constexpr std::string_view T_LOB = "lob";
constexpr std::string_view T_GO = "go";
constexpr std::string_view HOST_QUERY = "g=bench&m=o";
constexpr std::string_view FINDER_QUERY = "g=bench&m=j";

std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) utime = std::stoull(field);
    if (i == 13) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

struct Run {
  int port = 0;
  Clock::time_point start = Clock::now();
  std::vector<double> delays_ms;
  std::string failure;
  int seated = 0;
  int started = 0;
  bool relaying = false;
  bool over = false;
  Clock::time_point relay_end;

  double now_s() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

asio::awaitable<std::unique_ptr<Ws>> open_socket(Run& run, std::string_view query) {
  auto ws = std::make_unique<Ws>(co_await asio::this_coro::executor);
  auto [ce] = co_await beast::get_lowest_layer(*ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(run.port)), use_tuple);
  if (ce) co_return nullptr;
  beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
  beast::get_lowest_layer(*ws).expires_never();
  const std::string host = "127.0.0.1";
  const std::string target = std::string(pp::PATH) + "?" + std::string(query);
  auto [he] = co_await ws->async_handshake(host, target, use_tuple);
  if (he) co_return nullptr;
  ws->text(true);
  co_return ws;
}

asio::awaitable<bool> send(Ws& ws, const qv::Json& m) {
  const std::string text = qv::io::dump_json(m);
  auto [e, n] = co_await ws.async_write(asio::buffer(text), use_tuple);
  co_return !e;
}

// Reads until a message of type `t`; null when the socket ends.
asio::awaitable<qv::Json> read_until(Ws& ws, std::string_view t) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [e, n] = co_await ws.async_read(buffer, use_tuple);
    if (e) co_return nullptr;
    auto m = qv::io::parse_json(beast::buffers_to_string(buffer.data()));
    if (m && (*m)["t"] == t) co_return *m;
  }
}

// Reads the room's relayed positions until the relaying is over, noting each one's delay.
asio::awaitable<void> reader(Run& run, Ws& ws) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [e, n] = co_await ws.async_read(buffer, use_tuple);
    if (e || run.over) co_return;
    const double now = run.now_s();
    auto m = qv::io::parse_json(beast::buffers_to_string(buffer.data()));
    if (!m || (*m)["t"] != "ps" || !run.relaying) continue;
    run.delays_ms.push_back((now - (*m)["x"].get<double>()) * 1000.0);
  }
}

// Sends a position every POS_EVERY_S, from a phase of its own, until the relaying is over.
asio::awaitable<void> sender(Run& run, Ws& ws, double phase_s) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(phase_s)));
  co_await timer.async_wait(use_tuple);
  while (Clock::now() < run.relay_end) {
    const qv::Json pos = {{"t", "pos"}, {"x", run.now_s()}, {"y", 0.0}, {"z", 1.0},
                          {"h", 0.5},   {"w", 1},           {"a", 0}};
    if (!co_await send(ws, pos)) co_return;
    timer.expires_after(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(POS_EVERY_S)));
    co_await timer.async_wait(use_tuple);
  }
}

// One room: its host opens it and asks for more, three finders join, the host starts; then all relay.
asio::awaitable<void> room(Run& run, int index) {
  std::vector<std::unique_ptr<Ws>> players;
  auto host = co_await open_socket(run, HOST_QUERY);
  if (!host) {
    run.failure = "a host could not connect";
    co_return;
  }
  {
    const qv::Json message = {{"t", "hi"}, {"kc", "G1"}, {"ch", "cat"}};
    co_await send(*host, message);
  }
  co_await read_until(*host, T_WEL);
  {
    const qv::Json message = {{"t", "more"}};
    co_await send(*host, message);
  }
  co_await read_until(*host, T_LOB);
  players.push_back(std::move(host));
  for (int k = 1; k < PLAYERS; ++k) {
    auto finder = co_await open_socket(run, FINDER_QUERY);
    if (!finder) {
      run.failure = "a finder could not connect";
      co_return;
    }
    {
      const qv::Json message = {{"t", "hi"}, {"kc", "B1"}, {"ch", "dog"}};
      co_await send(*finder, message);
    }
    {
      const qv::Json message = {{"t", "find"}};
      co_await send(*finder, message);
    }
    co_await read_until(*finder, T_WEL);
    players.push_back(std::move(finder));
  }
  // The host sees every finder in its room before it starts, so the next room's finders go to the next room.
  for (;;) {
    qv::Json lob = co_await read_until(*players[0], T_LOB);
    if (lob.is_null()) co_return;
    if (static_cast<int>(lob["who"].size()) == PLAYERS) break;
  }
  {
    const qv::Json message = {{"t", "go"}};
    co_await send(*players[0], message);
  }
  for (auto& p : players)
    co_await read_until(*p, T_GO);
  ++run.seated;
  (void)index;
  // Every room waits for the relaying to begin.
  asio::steady_timer wait(co_await asio::this_coro::executor);
  while (!run.relaying) {
    wait.expires_after(std::chrono::milliseconds(10));
    co_await wait.async_wait(use_tuple);
  }
  auto ex = co_await asio::this_coro::executor;
  for (std::size_t k = 0; k < players.size(); ++k) {
    asio::co_spawn(ex, reader(run, *players[k]), asio::detached);
    const double phase =
        POS_EVERY_S * static_cast<double>((index * PLAYERS + static_cast<int>(k)) % 97) / 97.0;
    asio::co_spawn(ex, sender(run, *players[k], phase), asio::detached);
  }
  while (!run.over) {
    wait.expires_after(std::chrono::milliseconds(50));
    co_await wait.async_wait(use_tuple);
  }
  for (auto& p : players) {
    beast::error_code ignored;
    beast::get_lowest_layer(*p).socket().close(ignored);
  }
  // Let the readers see their sockets end before the sockets go.
  wait.expires_after(std::chrono::milliseconds(200));
  co_await wait.async_wait(use_tuple);
}

asio::awaitable<void> rooms_one_by_one(Run& run) {
  // Rooms are filled one at a time: the finders of room i meet room i's host, the only one looking.
  for (int r = 0; r < ROOMS && run.failure.empty(); ++r) {
    const int before = run.seated;
    asio::co_spawn(co_await asio::this_coro::executor, room(run, r), asio::detached);
    asio::steady_timer wait(co_await asio::this_coro::executor);
    while (run.seated == before && run.failure.empty()) {
      wait.expires_after(std::chrono::milliseconds(1));
      co_await wait.async_wait(use_tuple);
    }
  }
}

void BM_PartyRelay(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path data = fs::temp_directory_path() / ("qavrin_bench_party_" + qv::io::random_id(8));
    fs::create_directories(data);
    auto server = ServerProcess::start(
        {}, {"--data=" + data.string(), "--max-connections=5000", "--max-per-address=5000"},
        ServerProcess::Mode::App);
    if (!server) {
      state.SkipWithError(server.error().message.c_str());
      fs::remove_all(data);
      return;
    }
    Run run;
    run.port = (*server)->port();
    asio::io_context io;
    asio::co_spawn(io, rooms_one_by_one(run), asio::detached);
    const auto limit = Clock::now() + std::chrono::seconds(LIMIT_S);
    while (run.seated < ROOMS && run.failure.empty() && Clock::now() < limit)
      io.run_for(std::chrono::milliseconds(10));
    if (run.seated < ROOMS) {
      state.SkipWithError(run.failure.empty() ? "the rooms were not all seated in time"
                                              : run.failure.c_str());
      run.over = true;
      io.run_for(std::chrono::seconds(1));
      server->reset();
      fs::remove_all(data);
      return;
    }
    // A second of warming up, then the measured stretch.
    run.relay_end = Clock::now() +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(RELAY_S + 1.5));
    run.relaying = true;
    io.run_for(std::chrono::seconds(1));
    run.delays_ms.clear();
    const double cpu_before = cpu_seconds((*server)->pid()).value_or(0);
    const auto wall_before = Clock::now();
    io.run_for(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(RELAY_S)));
    const double wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
    const double cpu_s = cpu_seconds((*server)->pid()).value_or(0) - cpu_before;
    const std::vector<double> delays = run.delays_ms;
    run.over = true;
    io.run_for(std::chrono::seconds(1));

    state.counters["rooms"] = ROOMS;
    state.counters["players"] = ROOMS * PLAYERS;
    state.counters["p50_ms"] = percentile(delays, 0.50);
    state.counters["p99_ms"] = percentile(delays, 0.99);
    state.counters["relayed"] = static_cast<double>(delays.size());
    state.counters["expected"] = RELAY_S / POS_EVERY_S * ROOMS * PLAYERS * (PLAYERS - 1);
    state.counters["server_cpu_pct"] = 100.0 * cpu_s / wall_s;
    server->reset();
    fs::remove_all(data);
  }
}

BENCHMARK(BM_PartyRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

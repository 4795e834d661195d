// The social world of the app's server under load, on loopback, every account opened from a guest identity
// through the app's own routes.
//
// BM_HubThroughput: THROUGHPUT_ACCOUNTS accounts on their hubs, each running THROUGHPUT_ROUNDS rounds of the
// usual traffic of an open friends screen (friends info, wallet, a private name saved), every message
// awaited before the next; the same load first on the in-memory test server, then on the app's server with
// its SQLite store. Figures: "memory_msgs_per_s", "sqlite_msgs_per_s" and their "ratio" (goal >= 0.5).
//
// BM_FriendRequests: FRIEND_ACCOUNTS accounts of the app's server (SQLite), all joined and held. One at a
// time, account i finds account i+1 by its name ("search_*": the "fnr" round trip), asks it ("ask_*": from
// the "fnq" to the asked hub's roster showing the request) and is accepted ("accept_*": from the "fra" to the
// asker's roster showing the friendship). Goal: ask_p99_ms and accept_p99_ms <= 5. "held": connections still
// open at the end (goal: all).
//
// Bounded: at most LIMIT_S of real time per benchmark; every account's folder is removed at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/hub_client.h"
#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/hub_protocol.h"
#include "server/testing/server_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace qavrin::bench;
using ServerProcess = qavrin::server::testing::ServerProcess;
namespace hp = qavrin::hub_protocol;
namespace key = qavrin::hub_protocol::key;

constexpr int THROUGHPUT_ACCOUNTS = 50;
constexpr int THROUGHPUT_ROUNDS = 300;
constexpr int FRIEND_ACCOUNTS = 1000;
// How many account openings run at once.
constexpr int OPENERS = 50;
constexpr int LIMIT_S = 240;

struct Kid {
  std::string pid;
  std::string tok;
  std::string name;
  std::unique_ptr<Ws> ws;
};

struct Run {
  int port = 0;
  std::vector<Kid> kids;
  std::string failure;
  bool done = false;
  int messages = 0;
  double seconds = 0;
  std::vector<double> search_ms, ask_ms, accept_ms;
};

asio::awaitable<std::optional<qv::Json>> post(int port, const std::string& target, const qv::Json& body) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  auto [connect_error] = co_await stream.async_connect(at, use_tuple);
  if (connect_error) co_return std::nullopt;
  http::request<http::string_body> req(http::verb::post, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  auto [write_error, written] = co_await http::async_write(stream, req, use_tuple);
  if (write_error) co_return std::nullopt;
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  auto [read_error, read] = co_await http::async_read(stream, buffer, res, use_tuple);
  if (read_error) co_return std::nullopt;
  auto parsed = qv::io::parse_json(res.body());
  if (!parsed) co_return std::nullopt;
  co_return std::move(*parsed);
}

// A guest identity from the hub, the account opened from it, and its hub joined and answered.
asio::awaitable<bool> open_kid(int port, Kid& kid, int index) {
  kid.pid = fmt::format("soc{:07d}", index);
  kid.name = fmt::format("ילד{}", index);
  auto token = co_await guest_token(port, kid.pid);
  if (!token) co_return false;
  kid.tok = std::move(*token);
  const qv::Json open_body = {
      {"pid", kid.pid}, {"tok", kid.tok}, {"name", kid.name}, {"pw", "4827"}, {"dv", "bench"}};
  auto opened = co_await post(port, "/api/kid/open", open_body);
  if (!opened || !qv::io::to_bool(qv::io::get_path(*opened, "ok"))) co_return false;
  // A server that hands the account a token of its own says so; the guest's serves otherwise.
  if (auto tok = qv::io::to_text(qv::io::get_path(*opened, "tok")); !tok.empty()) kid.tok = tok;
  kid.ws = co_await open_socket(port);
  if (!kid.ws) co_return false;
  const std::string join = keep_join(kid.pid, kid.tok);
  if (!co_await send(*kid.ws, join)) co_return false;
  auto clan = co_await receive_until(*kid.ws, hp::msg::CLAN);
  co_return clan.has_value();
}

asio::awaitable<void> opener(Run& run, int& next, Latch& latch) {
  while (next < static_cast<int>(run.kids.size()) && run.failure.empty()) {
    const int index = next++;
    const bool ok = co_await open_kid(run.port, run.kids[static_cast<std::size_t>(index)], index);
    if (!ok) run.failure = fmt::format("account {} could not be opened", index);
  }
  latch.count_down();
  co_return;
}

asio::awaitable<void> open_all(Run& run) {
  auto executor = co_await asio::this_coro::executor;
  const int openers = std::min(OPENERS, static_cast<int>(run.kids.size()));
  auto opened = std::make_shared<Latch>(executor, openers);
  int next = 0;
  for (int i = 0; i < openers; ++i)
    asio::co_spawn(executor, opener(run, next, *opened), asio::detached);
  co_await opened->wait();
}

// ---- throughput

asio::awaitable<void> traffic(Run& run, Kid& kid, Latch& latch) {
  static const std::string FNS = qv::io::dump_json({{key::TYPE, hp::msg::FRIENDS_SYNC}});
  static const std::string WALQ = qv::io::dump_json({{key::TYPE, hp::msg::WALLET_ASK}});
  for (int round = 0; round < THROUGHPUT_ROUNDS && run.failure.empty(); ++round) {
    const std::string fnp = qv::io::dump_json({{key::TYPE, hp::msg::PRIVATE_NAME},
                                               {key::PRIVATE_KIND, "f"},
                                               {key::ID, "someone0001"},
                                               {key::NAME, fmt::format("שם{}", round)},
                                               {key::PIN, round % 2 == 0}});
    bool ok = co_await send(*kid.ws, FNS);
    if (ok) ok = (co_await receive_until(*kid.ws, hp::msg::FRIENDS_INFO)).has_value();
    if (ok) ok = co_await send(*kid.ws, WALQ);
    if (ok) ok = (co_await receive_until(*kid.ws, hp::msg::WALLET)).has_value();
    if (ok) ok = co_await send(*kid.ws, fnp);
    if (ok) ok = (co_await receive_until(*kid.ws, hp::msg::FRIENDS_INFO)).has_value();
    if (!ok) {
      run.failure = "a message of the traffic went unanswered";
      break;
    }
    run.messages += 3;
  }
  latch.count_down();
  co_return;
}

asio::awaitable<void> run_throughput(Run& run) {
  co_await open_all(run);
  if (!run.failure.empty()) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto finished = std::make_shared<Latch>(executor, static_cast<int>(run.kids.size()));
  const auto started = Clock::now();
  for (Kid& kid : run.kids)
    asio::co_spawn(executor, traffic(run, kid, *finished), asio::detached);
  co_await finished->wait();
  run.seconds = ms_since(started) / 1000.0;
  run.done = run.failure.empty();
}

// ---- friend requests

asio::awaitable<bool> befriend_next(Run& run, std::size_t i) {
  Kid& asker = run.kids[i];
  Kid& asked = run.kids[(i + 1) % run.kids.size()];
  const std::string fnr = qv::io::dump_json({{key::TYPE, hp::msg::FRIEND_SEARCH}, {key::QUERY, asked.name}});
  auto started = Clock::now();
  if (!co_await send(*asker.ws, fnr)) co_return false;
  auto found = co_await receive_until(*asker.ws, hp::msg::FRIEND_FOUND);
  if (!found || (*found)[key::RESULTS].size() != 1) co_return false;
  run.search_ms.push_back(ms_since(started));

  const std::string fnq = qv::io::dump_json(
      {{key::TYPE, hp::msg::FRIEND_ASK}, {key::REF, (*found)[key::RESULTS][0][key::REF]}, {key::PHRASE, 3}});
  started = Clock::now();
  if (!co_await send(*asker.ws, fnq)) co_return false;
  if (!(co_await receive_until(*asked.ws, hp::msg::ROSTER))) co_return false;
  run.ask_ms.push_back(ms_since(started));
  // Each side's pushes end with its friends info.
  if (!(co_await receive_until(*asked.ws, hp::msg::FRIENDS_INFO))) co_return false;
  if (!(co_await receive_until(*asker.ws, hp::msg::FRIENDS_INFO))) co_return false;

  const std::string fra = qv::io::dump_json({{key::TYPE, hp::msg::FRIEND_ACCEPT}, {key::ID, asker.pid}});
  started = Clock::now();
  if (!co_await send(*asked.ws, fra)) co_return false;
  if (!(co_await receive_until(*asker.ws, hp::msg::ROSTER))) co_return false;
  run.accept_ms.push_back(ms_since(started));
  if (!(co_await receive_until(*asker.ws, hp::msg::FRIENDS_INFO))) co_return false;
  co_return (co_await receive_until(*asked.ws, hp::msg::FRIENDS_INFO)).has_value();
}

asio::awaitable<void> run_friend_requests(Run& run) {
  co_await open_all(run);
  if (!run.failure.empty()) co_return;
  for (std::size_t i = 0; i < run.kids.size(); ++i) {
    const bool ok = co_await befriend_next(run, i);
    if (!ok) {
      run.failure = fmt::format("the friend request of account {} went wrong", i);
      co_return;
    }
  }
  run.done = true;
}

// ---- running

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// A server of `mode` with a data folder of its own, removed with the object.
struct Server {
  static std::optional<Server> start(ServerProcess::Mode mode, std::string& failure) {
    Server s;
    s.data = fs::temp_directory_path() / ("qavrin_bench_social_" + qv::io::random_id(8));
    fs::create_directories(s.data);
    std::vector<std::string> args;
    if (mode == ServerProcess::Mode::App) {
      args.push_back("--data=" + s.data.string());
      args.push_back("--guest-min-age=0");
    }
    auto started = ServerProcess::start({}, std::move(args), mode);
    if (!started) {
      failure = started.error().message;
      return std::nullopt;
    }
    s.process = std::move(*started);
    return s;
  }
  ~Server() {
    process.reset();
    if (!data.empty()) fs::remove_all(data);
  }
  Server() = default;
  Server(Server&&) = default;

  fs::path data;
  std::unique_ptr<ServerProcess> process;
};

// Runs `body` against a new server of `mode` with `accounts` accounts, within LIMIT_S.
template <class Body>
Run run_on(ServerProcess::Mode mode, int accounts, Body body, int* held = nullptr) {
  Run run;
  auto server = Server::start(mode, run.failure);
  if (!server) return run;
  asio::io_context io(1);
  run.port = server->process->port();
  run.kids.resize(static_cast<std::size_t>(accounts));
  asio::co_spawn(io, body(run), [&io](std::exception_ptr) { io.stop(); });
  io.run_for(std::chrono::seconds(LIMIT_S));
  if (held) {
    *held = 0;
    for (const Kid& kid : run.kids)
      *held += kid.ws && kid.ws->is_open() ? 1 : 0;
  }
  if (!run.done && run.failure.empty()) run.failure = "the run did not end within its time limit";
  // NOTE: the sockets go before the io_context they were made on.
  for (Kid& kid : run.kids) {
    if (!kid.ws) continue;
    beast::error_code ignored;
    beast::get_lowest_layer(*kid.ws).socket().close(ignored);
    kid.ws.reset();
  }
  server->process->stop();
  return run;
}

void BM_HubThroughput(benchmark::State& state) {
  for (auto _ : state) {
    const Run memory = run_on(ServerProcess::Mode::TestServer, THROUGHPUT_ACCOUNTS, run_throughput);
    if (!memory.failure.empty()) return state.SkipWithError(("memory: " + memory.failure).c_str());
    const Run sqlite = run_on(ServerProcess::Mode::App, THROUGHPUT_ACCOUNTS, run_throughput);
    if (!sqlite.failure.empty()) return state.SkipWithError(("sqlite: " + sqlite.failure).c_str());
    const double memory_rate = memory.messages / memory.seconds;
    const double sqlite_rate = sqlite.messages / sqlite.seconds;
    state.counters["memory_msgs_per_s"] = memory_rate;
    state.counters["sqlite_msgs_per_s"] = sqlite_rate;
    state.counters["ratio"] = sqlite_rate / memory_rate;
  }
}
BENCHMARK(BM_HubThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FriendRequests(benchmark::State& state) {
  for (auto _ : state) {
    int held = 0;
    const Run run = run_on(ServerProcess::Mode::App, FRIEND_ACCOUNTS, run_friend_requests, &held);
    state.counters["held"] = held;
    state.counters["search_p50_ms"] = percentile(run.search_ms, 0.50);
    state.counters["search_p99_ms"] = percentile(run.search_ms, 0.99);
    state.counters["ask_p50_ms"] = percentile(run.ask_ms, 0.50);
    state.counters["ask_p99_ms"] = percentile(run.ask_ms, 0.99);
    state.counters["accept_p50_ms"] = percentile(run.accept_ms, 0.50);
    state.counters["accept_p99_ms"] = percentile(run.accept_ms, 0.99);
    if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
  }
}
BENCHMARK(BM_FriendRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

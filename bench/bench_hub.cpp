// The local server's family hub under many children: CONNECTIONS hub connections on loopback, each made from
// a guest identity of its own, joined and held open together. While all are held, every connection asks
// once for its friends info ("fns" -> "fni") and sends one keep-alive ("ping" -> "pong"), one at a time
// ("rt_*": the round trip of a quiet server holding them all), and then all at once ("burst_*"). Then each
// connection, one at a time, sends a report ("rpt"), whose answer is two messages in one turn of the server
// (the roster, then "rptok"): "two_*" times it to the second, which a socket that holds back small writes
// delays by tens of milliseconds. Last, LATE_JOINS more children open one at a time: "join_*" times each
// join to the last of its three answers.
//
// Figures: "held" (connections still open at the end; the goal is all of them) and p50/p99 in milliseconds
// (goal: rt_p99_ms, two_p99_ms and join_p99_ms <= 5). Bounded: CONNECTIONS connections, at most LIMIT_S of
// real time.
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
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/hub_client.h"
#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"
#include "server/testing/server_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace qavrin::bench;
namespace hp = qavrin::hub_protocol;
namespace key = qavrin::hub_protocol::key;

constexpr int CONNECTIONS = 1000;
// How many openings (guest creations, then hub joins) run at once.
constexpr int OPENERS = 50;
constexpr int LIMIT_S = 120;
// Connections opened one at a time once all are held, each join timed to its third answer.
constexpr int LATE_JOINS = 100;

struct Child {
  std::string id;
  std::string tok;
  std::unique_ptr<Ws> ws;
};

struct Run {
  int port = 0;
  std::vector<Child> children = std::vector<Child>(CONNECTIONS);
  std::vector<double> quiet_ms;
  std::vector<double> burst_ms;
  std::vector<double> two_frame_ms;
  std::vector<Child> late = std::vector<Child>(LATE_JOINS);
  std::vector<double> join_ms;
  std::string failure;
  bool done = false;
};

// A guest identity from the one-shot creation, then a hub connection joined with it and its join answered;
// with `join_ms`, the time from the join to its last answer goes there.
asio::awaitable<bool> open_child(Run& run, Child& child, int index, std::vector<double>* join_ms = nullptr) {
  child.id = fmt::format("bench{:05d}", index);
  auto token = co_await guest_token(run.port, child.id);
  if (!token) co_return false;
  child.tok = std::move(*token);
  child.ws = co_await open_socket(run.port);
  if (!child.ws) co_return false;
  const std::string join = keep_join(child.id, child.tok);
  const auto started = Clock::now();
  if (!co_await send(*child.ws, join)) co_return false;
  // The hub answers a join with "me", the roster and the clan, in that order.
  auto clan = co_await receive_until(*child.ws, hp::msg::CLAN);
  const bool answered = clan.has_value();
  if (answered && join_ms) join_ms->push_back(ms_since(started));
  co_return answered;
}

asio::awaitable<void> opener(Run& run, int& next, Latch& latch) {
  while (next < CONNECTIONS && run.failure.empty()) {
    const int index = next++;
    const bool ok = co_await open_child(run, run.children[static_cast<std::size_t>(index)], index);
    if (!ok) run.failure = fmt::format("connection {} could not be opened", index);
  }
  latch.count_down();
  co_return;
}

asio::awaitable<bool> timed(Ws& ws, const std::string& ask, std::string_view answer,
                            std::vector<double>& out) {
  const auto started = Clock::now();
  if (!co_await send(ws, ask)) co_return false;
  if (!co_await receive_until(ws, answer)) co_return false;
  out.push_back(ms_since(started));
  co_return true;
}

// One "fns" answered by "fni" and one "ping" answered by "pong", each timed.
asio::awaitable<bool> round_trips(Ws& ws, std::vector<double>& out) {
  static const std::string FNS = qv::io::dump_json({{key::TYPE, hp::msg::FRIENDS_SYNC}});
  static const std::string PING(hp::PING);
  if (!co_await timed(ws, FNS, hp::msg::FRIENDS_INFO, out)) co_return false;
  co_return co_await timed(ws, PING, hp::PONG, out);
}

// A report of a member the guest does not have: the hub answers with the roster and then "rptok".
asio::awaitable<bool> two_frame_trip(Ws& ws, std::vector<double>& out) {
  static const std::string RPT =
      qv::io::dump_json({{key::TYPE, hp::msg::REPORT}, {key::ID, "nobody000000"}, {key::REASON, 1}});
  co_return co_await timed(ws, RPT, hp::msg::REPORT_OK, out);
}

asio::awaitable<void> burst_one(Child& child, Run& run, Latch& latch) {
  const bool ok = co_await round_trips(*child.ws, run.burst_ms);
  if (!ok) run.failure = "a round trip of the burst failed";
  latch.count_down();
  co_return;
}

asio::awaitable<void> run_all(Run& run) {
  auto executor = co_await asio::this_coro::executor;
  auto opened = std::make_shared<Latch>(executor, OPENERS);
  int next = 0;
  for (int i = 0; i < OPENERS; ++i)
    asio::co_spawn(executor, opener(run, next, *opened), asio::detached);
  co_await opened->wait();
  if (!run.failure.empty()) co_return;
  for (std::size_t i = 0; i < run.children.size(); ++i) {
    const bool ok = co_await round_trips(*run.children[i].ws, run.quiet_ms);
    if (!ok) {
      run.failure = "a round trip failed";
      co_return;
    }
  }
  auto answered = std::make_shared<Latch>(executor, CONNECTIONS);
  for (std::size_t i = 0; i < run.children.size(); ++i)
    asio::co_spawn(executor, burst_one(run.children[i], run, *answered), asio::detached);
  co_await answered->wait();
  if (!run.failure.empty()) co_return;
  for (std::size_t i = 0; i < run.children.size(); ++i) {
    const bool ok = co_await two_frame_trip(*run.children[i].ws, run.two_frame_ms);
    if (!ok) {
      run.failure = "a two-message round trip failed";
      co_return;
    }
  }
  for (int i = 0; i < LATE_JOINS; ++i) {
    const bool ok =
        co_await open_child(run, run.late[static_cast<std::size_t>(i)], CONNECTIONS + i, &run.join_ms);
    if (!ok) {
      run.failure = "a late join failed";
      co_return;
    }
  }
  run.done = true;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

void BM_HubThousandConnections(benchmark::State& state) {
  for (auto _ : state) {
    auto server = qavrin::server::testing::ServerProcess::start();
    if (!server) return state.SkipWithError(server.error().message.c_str());
    // NOTE: the io_context outlives the run's sockets.
    asio::io_context io(1);
    Run run;
    run.port = (*server)->port();
    asio::co_spawn(io, run_all(run), [&io](std::exception_ptr) { io.stop(); });
    // The bound: whatever is still running then is abandoned with the io_context.
    io.run_for(std::chrono::seconds(LIMIT_S));
    int held = 0;
    for (const Child& child : run.children)
      held += child.ws && child.ws->is_open() ? 1 : 0;
    state.counters["held"] = held;
    state.counters["rt_p50_ms"] = percentile(run.quiet_ms, 0.50);
    state.counters["rt_p99_ms"] = percentile(run.quiet_ms, 0.99);
    state.counters["burst_p50_ms"] = percentile(run.burst_ms, 0.50);
    state.counters["burst_p99_ms"] = percentile(run.burst_ms, 0.99);
    state.counters["two_p50_ms"] = percentile(run.two_frame_ms, 0.50);
    state.counters["two_p99_ms"] = percentile(run.two_frame_ms, 0.99);
    state.counters["join_p50_ms"] = percentile(run.join_ms, 0.50);
    state.counters["join_p99_ms"] = percentile(run.join_ms, 0.99);
    if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
    if (!run.done) return state.SkipWithError("the run did not end within its time limit");
    for (auto* group : {&run.children, &run.late}) {
      for (Child& child : *group) {
        beast::error_code ignored;
        beast::get_lowest_layer(*child.ws).socket().close(ignored);
      }
    }
    (*server)->stop();
  }
}
BENCHMARK(BM_HubThousandConnections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

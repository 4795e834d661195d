// Hostile JSON: objects of many keys, `{"0":0,"1":0,...}`.
//
// BM_LibraryOrderedParse/n: the JSON library's own parse into qv::Json, whose object inserts scan the keys so
//   far (n = 500000 takes many minutes there; run it with --benchmark_filter when you want that figure).
// BM_ParseJson/n: qv::io::parse_json with the manifests' wide limits, which take all n keys.
// BM_ParseJsonRefused/n: qv::io::parse_json with its default limits, which refuse the text at its 4,097th
// key. BM_GoodClientUnderAttack: a local server while ATTACKERS clients send ~930 KB bodies of that shape to
// an
//   account route without pause; a good client's keep-alive GETs, timed one by one: "get_p50_ms",
//   "get_p99_ms" (goal < 5), "get_max_ms", "gets" (GOOD_GETS unless GOOD_LIMIT ended them) and "attacks"
//   (bodies the server answered meanwhile).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/config_file.h"
#include "engine/io/json_util.h"
#include "server/testing/server_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int ATTACKERS = 2;
constexpr int GOOD_GETS = 1000;
constexpr std::size_t ATTACK_BYTES = 930'000;
// The good client sends a GET every GOOD_EVERY, and stops early when its GETs have taken this long together.
constexpr auto GOOD_EVERY = std::chrono::milliseconds(5);
constexpr auto GOOD_LIMIT = std::chrono::seconds(60);

std::string object_of_keys(std::size_t keys, std::size_t min_bytes = 0) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys || text.size() < min_bytes; ++i) {
    text += '"';
    text += std::to_string(i);
    text += "\":0,";
  }
  text.back() = '}';
  return text;
}

void BM_LibraryOrderedParse(benchmark::State& state) {
  const std::string text = object_of_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::Json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryOrderedParse)->Arg(5'000)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_ParseJson(benchmark::State& state) {
  const std::string text = object_of_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = qv::io::parse_json(text, qv::io::MANIFEST_JSON_LIMITS);
    if (!parsed) return state.SkipWithError(parsed.error().message.c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson)->Arg(5'000)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_ParseJsonRefused(benchmark::State& state) {
  const std::string text = object_of_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = qv::io::parse_json(text);
    if (parsed) return state.SkipWithError("the default limits took the text");
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseJsonRefused)->Arg(5'000)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_ConfigFileParse(benchmark::State& state) {
  std::string text = "[s]\n";
  for (std::int64_t i = 0; i < state.range(0); ++i)
    text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (auto _ : state) {
    qv::io::ConfigFile file;
    auto parsed = file.parse(text);
    if (!parsed) return state.SkipWithError(parsed.error().message.c_str());
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_ConfigFileParse)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

tcp::socket connect_to(asio::io_context& io, int port, beast::error_code& ec) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (!ec) socket.set_option(tcp::no_delay(true), ec);
  return socket;
}

// Sends `body` to the account route again and again, each time awaiting the answer, until told to stop.
void attack(int port, const std::string& body, const std::atomic<bool>& stop, std::atomic<int>& sent,
            std::atomic<int>& answered) {
  asio::io_context io;
  while (!stop) {
    beast::error_code ec;
    tcp::socket socket = connect_to(io, port, ec);
    if (ec) return;
    http::request<http::string_body> req(http::verb::post, "/api/kid/acct", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    while (!stop) {
      http::write(socket, req, ec);
      if (ec) break;
      ++sent;
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      http::read(socket, buffer, res, ec);
      if (ec) break;
      ++answered;
      if (!res.keep_alive()) break;
    }
  }
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

void BM_GoodClientUnderAttack(benchmark::State& state) {
  const std::string body = object_of_keys(0, ATTACK_BYTES);
  for (auto _ : state) {
    auto server = qavrin::server::testing::ServerProcess::start();
    if (!server) return state.SkipWithError(server.error().message.c_str());
    const int port = (*server)->port();
    std::atomic<bool> stop = false;
    std::atomic<int> sent = 0, answered = 0;
    std::vector<std::thread> attackers;
    for (int i = 0; i < ATTACKERS; ++i) {
      attackers.emplace_back(attack, port, std::cref(body), std::cref(stop), std::ref(sent),
                             std::ref(answered));
    }
    // The attack reaches the server before the good client starts.
    while (sent < ATTACKERS)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    asio::io_context io;
    beast::error_code connect_error;
    tcp::socket socket = connect_to(io, port, connect_error);
    if (connect_error) return state.SkipWithError(connect_error.message().c_str());
    http::request<http::empty_body> req(http::verb::get, "/api/app/update.json", 11);
    req.set(http::field::host, "127.0.0.1");
    std::vector<double> ms;
    std::string failure;
    const auto good_started = Clock::now();
    for (int i = 0; i < GOOD_GETS && failure.empty() && Clock::now() - good_started < GOOD_LIMIT; ++i) {
      beast::error_code ec;
      // Timed from when the GET was due, not from when the last one let it go: a stall delays every GET
      // due during it, and each of them counts.
      const auto started = good_started + i * GOOD_EVERY;
      std::this_thread::sleep_until(started);
      http::write(socket, req, ec);
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      if (!ec) http::read(socket, buffer, res, ec);
      if (ec) failure = "the good client's GET failed: " + ec.message();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    stop = true;
    const int attacks = answered;
    // Stopped first: an attacker may be waiting for the answer to its body.
    (*server)->stop();
    for (auto& t : attackers)
      t.join();
    state.counters["get_p50_ms"] = percentile(ms, 0.50);
    state.counters["get_p99_ms"] = percentile(ms, 0.99);
    state.counters["get_max_ms"] = percentile(ms, 1.0);
    state.counters["gets"] = static_cast<double>(ms.size());
    state.counters["attacks"] = attacks;
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
  }
}
BENCHMARK(BM_GoodClientUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

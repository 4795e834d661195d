// The local server's memory under refused hub joins: JOINS joins of about 1 MB each on one hub connection,
// every one refused (a wrong token) and each awaited until the server answered it.
//
// Figures: the server's resident memory in MB ("rss_start_mb", "rss_500_mb" after 500 joins, "rss_end_mb"
// after the last, "rss_stats_mb" after one "/__stats" read) and the size of that reply ("stats_kb"); the goal
// is flat memory. Bounded: the run stops early once the server holds more than RSS_LIMIT_MB ("joins" says how
// many went), so a server that keeps every join does not take the machine's memory.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"
#include "server/testing/server_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
namespace hp = qavrin::hub_protocol;
namespace key = qavrin::hub_protocol::key;

constexpr int JOINS = 10'000;
constexpr int FIRST_MARK = 500;
constexpr double RSS_LIMIT_MB = 600;
// Two texts of this size make a join of about 1 MB, under the socket's message cap.
constexpr std::size_t TEXT_BYTES = 480'000;

// VmRSS of `pid` in MB, or -1.
double rss_mb(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// The size of the "/__stats" reply, read through a small buffer (before the bound it can be gigabytes).
std::size_t stats_bytes(asio::io_context& io, int port) {
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::empty_body> req(http::verb::get, "/__stats", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  http::read_header(stream, buffer, parser);
  std::size_t total = 0;
  std::vector<char> chunk(64 * 1024);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
    total += chunk.size() - parser.get().body().size;
  }
  return total;
}

void BM_RefusedJoins(benchmark::State& state) {
  for (auto _ : state) {
    auto server = qavrin::server::testing::ServerProcess::start();
    if (!server) return state.SkipWithError(server.error().message.c_str());
    const pid_t pid = (*server)->pid();
    const int port = (*server)->port();
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(http::field::origin, QV_WEB_ORIGIN);
      req.set("X-Qavrin-App", "9");
    }));
    ws.handshake(fmt::format("127.0.0.1:{}", port), hp::PATH);
    ws.text(true);
    const std::string join = qv::io::dump_json({{key::TYPE, hp::msg::JOIN},
                                                {key::ID, std::string(TEXT_BYTES, 'i')},
                                                {key::CHARACTER, std::string(TEXT_BYTES, 'c')},
                                                {key::KEEP, 1},
                                                {key::APP, 1},
                                                {key::TOKEN, "not-the-token"}});
    state.counters["rss_start_mb"] = rss_mb(pid);
    int sent = 0;
    beast::flat_buffer buffer;
    while (sent < JOINS) {
      ws.write(asio::buffer(join));
      buffer.consume(buffer.size());
      ws.read(buffer);  // the refusal
      ++sent;
      if (sent == FIRST_MARK) state.counters["rss_500_mb"] = rss_mb(pid);
      if (sent % 100 == 0 && rss_mb(pid) > RSS_LIMIT_MB) break;
    }
    state.counters["joins"] = sent;
    state.counters["rss_end_mb"] = rss_mb(pid);
    state.counters["stats_kb"] = static_cast<double>(stats_bytes(io, port)) / 1024.0;
    state.counters["rss_stats_mb"] = rss_mb(pid);
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    (*server)->stop();
  }
}
BENCHMARK(BM_RefusedJoins)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

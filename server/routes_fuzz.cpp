// The HTTP routes from raw request bytes: the server's own request parser and limits, then the route table,
// one fresh server state per input (fixture accounts, a packs folder with a manifest and a pack, a content
// tree) in the test server's mode, so that the control routes run as well as the app's. Several requests may
// follow one another in an input, as on a kept connection. No handler may throw: each one checks what it
// reads, so a 500 counts as a fault. Not run here: socket upgrades, speech (it starts a program) and the test
// routes that wait or send as much as the query asks.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/parser.hpp>

#include "engine/io/json_util.h"
#include "fuzz/fuzz_support.h"
#include "server/fixtures.h"
#include "server/replies.h"
#include "server/routes.h"
#include "server/socket_routes.h"
#include "server/state.h"
#include "server/store.h"

using namespace qavrin::server;
namespace fs = std::filesystem;

namespace {

// As the HTTP session reads requests.
constexpr std::uint64_t MAX_REQUEST_BODY = 1u << 20;
constexpr std::uint32_t MAX_REQUEST_HEADER = 16u << 10;

// The app's routes and the control routes too.
constexpr ServerMode MODE = ServerMode::TestServer;

constexpr std::string_view NOT_RUN[] = {"/api/tts", "/__delay", "/__stall/", "/__bytes", "/__gzip"};

bool is_run(const Request& request) {
  if (is_socket_request(request, MODE)) return false;
  const std::string_view target = request.target();
  for (std::string_view prefix : NOT_RUN) {
    if (target.starts_with(prefix)) return false;
  }
  return true;
}

ServerSettings settings() {
  const fs::path root = qv::fuzz::home();
  ServerSettings s;
  s.mode = MODE;
  s.packs_folder = root / "packs";
  s.cdn_folder = root / "cdn";
  return s;
}

int answer(const Request& request, ServerState& state) {
  boost::asio::io_context io;
  int status = 0;
  boost::asio::co_spawn(io, dispatch(request, state), [&](std::exception_ptr e, Response response) {
    QV_FUZZ_CHECK(!e);
    status = status_of(response);
  });
  // Every route run here answers without waiting on a timer or a socket; a password hash comes back from its
  // pool, so the run waits for the work to end rather than polling what is ready.
  io.run_for(std::chrono::seconds(10));
  QV_FUZZ_CHECK(status != 0);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  const fs::path root = qv::fuzz::home();
  qv::fuzz::put_file(root / "packs" / "update.json",
                     R"({"packs":{"kit":{"pck":"kit.pck","sha256":"00","v":1}},"min_apk":1})");
  qv::fuzz::put_file(root / "packs" / "kit.pck", "QVPK not really a pack");
  qv::fuzz::put_file(root / "cdn" / "m" / "head.json", R"({"n":1,"file":"m/1.00000000.json"})");
  qv::fuzz::put_file(root / "cdn" / "f" / "a.png", "png");
  return 0;
}

// One request from the front of `input`, which loses its bytes; nullopt when none parses there.
std::optional<Request> next_request(std::string_view& input) {
  boost::beast::http::request_parser<boost::beast::http::string_body> parser;
  parser.body_limit(MAX_REQUEST_BODY);
  parser.header_limit(MAX_REQUEST_HEADER);
  parser.eager(true);
  boost::beast::error_code ec;
  while (!parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    input.remove_prefix(used);
    if (ec == boost::beast::http::error::need_more) ec = {};
    if (ec) break;
    if (used == 0 || input.empty()) {
      // Nothing more to give: a request whose body runs to the end of the stream ends here.
      if (!parser.is_done()) parser.put_eof(ec);
      break;
    }
  }
  if (ec || !parser.is_done()) return std::nullopt;
  return parser.release();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qv::fuzz::as_text(data, size);
  // As on one server run: a request may use what an earlier one made (a sign-in, a guest).
  ServerState state(settings(), std::make_unique<MemoryStore>());
  seed_fixtures(state.store());
  for (int requests = 0; requests < 8 && !input.empty(); ++requests) {
    auto request = next_request(input);
    if (!request) return 0;
    if (!is_run(*request)) continue;
    QV_FUZZ_CHECK(answer(*request, state) != 500);
  }
  return 0;
}

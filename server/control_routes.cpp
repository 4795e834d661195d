#include "server/control_routes.h"

#include <zlib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>

#include "server/replies.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

constexpr std::uint64_t MAX_DELAY_MS = 10'000;
// Enough to pass a client's body caps; small enough that many unread replies do not take the memory.
constexpr std::uint64_t MAX_BYTES = std::uint64_t(4) << 20;
// Enough to inflate far past a client's caps; deflating that much takes about a second.
constexpr std::uint64_t MAX_GZIP_BYTES = std::uint64_t(256) << 20;

// `n` bytes of `fill` as one gzip member, deflated from a small buffer so the plain bytes never exist whole.
std::optional<std::string> gzip_of_repeated(char fill, std::uint64_t n) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string in(64 * 1024, fill);
  std::string out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  do {
    const std::uint64_t take = std::min<std::uint64_t>(n, in.size());
    n -= take;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(take);
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      rc = deflate(&z, flush);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (z.avail_out == 0);
  } while (n > 0);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// For work too long for the sessions' thread; one thread, so such requests run one after another.
asio::thread_pool& side_thread() {
  static asio::thread_pool pool(1);
  return pool;
}

std::optional<std::uint64_t> count_param(const Exchange& ex, std::string_view key, std::uint64_t max) {
  const auto text = query_value(ex.query, key);
  if (!text) return std::nullopt;
  return parse_count(*text, max);
}

}  // namespace

asio::awaitable<Response> control_stats(Exchange& ex) {
  co_return json_reply(ex.request, http::status::ok, ex.state.store().stats());
}

asio::awaitable<Response> test_echo(Exchange& ex) {
  qv::Json headers = qv::Json::array();
  for (const auto& field : ex.request) {
    headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  qv::Json reply = {{"method", std::string(ex.request.method_string())},
                    {"path", std::string(ex.path)},
                    {"query", std::string(ex.query)},
                    {"headers", std::move(headers)},
                    {"body", ex.request.body()}};
  co_return json_reply(ex.request, http::status::ok, reply);
}

asio::awaitable<Response> test_delay(Exchange& ex) {
  const auto ms = count_param(ex, "ms", MAX_DELAY_MS);
  if (!ms) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(*ms));
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return json_reply(ex.request, http::status::ok, {{"ok", true}});
}

asio::awaitable<Response> test_bytes(Exchange& ex) {
  const auto n = count_param(ex, "n", MAX_BYTES);
  if (!n) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  StringResponse res =
      bytes_reply(ex.request, http::status::ok, std::string(*n, 'b'), "application/octet-stream");
  if (query_value(ex.query, "chunked") == "1") res.chunked(true);
  co_return res;
}

asio::awaitable<Response> test_gzip(Exchange& ex) {
  const auto n = count_param(ex, "n", MAX_GZIP_BYTES);
  if (!n) co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  // Deflated on a thread of its own: the sessions' one thread goes on serving the other clients meanwhile.
  const std::uint64_t plain_bytes = *n;
  auto deflate = [plain_bytes]() -> asio::awaitable<std::optional<std::string>> {
    co_return gzip_of_repeated('a', plain_bytes);
  };
  std::optional<std::string> packed = co_await asio::co_spawn(side_thread(), deflate, asio::use_awaitable);
  if (!packed) co_return error_reply(ex.request, http::status::internal_server_error, "server");
  StringResponse res = bytes_reply(ex.request, http::status::ok, std::move(*packed), "text/plain");
  res.set(http::field::content_encoding, "gzip");
  co_return res;
}

}  // namespace qavrin::server

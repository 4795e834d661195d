/*
 * Serves one connection in a loop: a fresh parser reads a request, which either takes the stream
 * over to the socket session or is dispatched and answered, and the loop goes round again while
 * the reply keeps the connection alive. Awaits return their errors as values, so a failed read or
 * write leaves the loop by a plain test and not by an exception. The read buffer outlives the
 * rounds, since it may already hold the start of the next request.
 */
#include "server/http_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>

#include "engine/core/log.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/routes.h"
#include "server/socket_routes.h"

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Idle time allowed between requests on a kept connection, and for reading one request whole.
constexpr auto READ_TIMEOUT = std::chrono::seconds(30);
// Long enough for a large pack file on a slow link.
constexpr auto WRITE_TIMEOUT = std::chrono::seconds(300);
constexpr std::uint64_t MAX_REQUEST_BODY = 1u << 20;
constexpr std::uint32_t MAX_REQUEST_HEADER = 16u << 10;

void log_request(std::string_view method, std::string_view target, int status) {
  qv::log_info("http", "{} {} {}", method, loggable_path(target), status);
}

// The reply to a request the parser refused, or none when the client just went away or stalled.
std::optional<StringResponse> refusal_of(const beast::error_code& ec) {
  // A time-out or a socket error has another category than the HTTP parser's errors, so it ends
  // here without a reply.
  if (ec.category() != beast::http::make_error_code(http::error::bad_target).category()) return std::nullopt;
  // The client closed the connection, between two requests or partway through one.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  Request dummy;
  dummy.version(11);
  dummy.keep_alive(false);
  if (ec == http::error::body_limit) return error_reply(dummy, http::status::payload_too_large, "too_large");
  if (ec == http::error::header_limit) {
    return error_reply(dummy, http::status::request_header_fields_too_large, "too_large");
  }
  return error_reply(dummy, http::status::bad_request, "bad_request");
}

}  // namespace

asio::awaitable<void> run_http_session(beast::tcp_stream stream, ServerState& state) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(MAX_REQUEST_BODY);
    parser.header_limit(MAX_REQUEST_HEADER);
    stream.expires_after(READ_TIMEOUT);
    auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (read_error) {
      if (auto refusal = refusal_of(read_error)) {
        // Until the header is complete the method and target may be missing or cut short, so the
        // log gets "-" for both.
        const bool header_read = parser.is_header_done();
        log_request(header_read ? parser.get().method_string() : "-",
                    header_read ? parser.get().target() : "-", refusal->result_int());
        stream.expires_after(std::chrono::seconds(5));
        co_await http::async_write(stream, *refusal, use_tuple);
      }
      break;
    }

    Request request = parser.release();
    if (is_socket_request(request, state.settings().mode)) {
      log_request(request.method_string(), request.target(), 101);
      co_await run_socket_session(std::move(stream), std::move(request), state);
      // The stream was moved into the socket session, so control must not reach the shutdown
      // below.
      co_return;
    }
    Response response = co_await dispatch(request, state);
    log_request(request.method_string(), request.target(), status_of(response));

    const bool keep_alive = std::visit([](const auto& res) { return res.keep_alive(); }, response);
    stream.expires_after(WRITE_TIMEOUT);
    // The write refers to the response, which stays alive in this coroutine's frame until the
    // write is done.
    auto [write_error, written] =
        co_await std::visit([&](auto& res) { return http::async_write(stream, res, use_tuple); }, response);
    if (write_error || !keep_alive) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace qavrin::server

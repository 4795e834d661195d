/*
 * Serves one test connection as a loop that reads a message, splits it into a command and an
 * argument, and finishes the reply before it reads again, so replies keep the order of the
 * commands. An unknown command gets no answer and the loop goes on. It ends when a read or write
 * fails, when the client closes, or after a "close" command.
 */
#include "server/test_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

// Errors come back as a value beside the result instead of as exceptions, so the loop can tell a
// close from a failure.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint64_t MAX_BIG_BYTES = std::uint64_t(4) << 20;
// NOTE: named, not literals at the co_await: GCC 12 rejects a string literal argument of an awaited
// coroutine.
constexpr std::string_view AFTER_BINARY = "after-binary";
// 0xC3 opens a two-byte sequence, but 0x28 cannot continue one.
constexpr std::string_view NOT_UTF8 = "\xC3\x28";
constexpr std::string_view AFTER_BAD_UTF8 = "after-badutf8";

}  // namespace

asio::awaitable<void> run_test_socket(Socket& socket, const Request& request, ServerState&) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await socket.async_read(buffer, use_tuple);
    if (read_error == websocket::error::closed) {
      qv::log_info("ws", "/__ws closed by the client with code {}", socket.reason().code);
      break;
    }
    if (read_error) break;
    const std::string command = beast::buffers_to_string(buffer.data());
    // Without this the next read would append to the message just handled.
    buffer.consume(buffer.size());

    // Both views point into `command`, so it must outlive them. The first colon splits: "echo:a:b"
    // gives the argument "a:b".
    std::string_view cmd = command;
    std::string_view arg;
    if (auto colon = cmd.find(':'); colon != std::string_view::npos) {
      arg = cmd.substr(colon + 1);
      cmd = cmd.substr(0, colon);
    }
    bool sent = true;
    if (cmd == "headers") {
      qv::Json headers = qv::Json::array();
      for (const auto& field : request)
        headers.push_back({std::string(field.name_string()), std::string(field.value())});
      const std::string reply = qv::io::dump_json(qv::Json::object({{"headers", std::move(headers)}}));
      sent = co_await send_text(socket, reply);
    } else if (cmd == "echo") {
      sent = co_await send_text(socket, arg);
    } else if (cmd == "binary" || cmd == "big") {
      const auto n = parse_count(arg, MAX_BIG_BYTES);
      // A count that parse_count refuses gets no reply, and the socket stays open.
      if (!n) continue;
      const std::string payload(*n, cmd == "big" ? 'x' : 'b');
      if (cmd == "big") {
        sent = co_await send_text(socket, payload);
      } else {
        // This is a setting of the stream, not of one message: it stays in force until it is set
        // otherwise.
        socket.binary(true);
        auto [write_error, written] = co_await socket.async_write(asio::buffer(payload), use_tuple);
        sent = !write_error && co_await send_text(socket, AFTER_BINARY);
      }
    } else if (cmd == "badutf8") {
      sent = co_await send_text(socket, NOT_UTF8) && co_await send_text(socket, AFTER_BAD_UTF8);
    } else if (cmd == "close") {
      const auto code = parse_count(arg, 4999);
      co_await socket.async_close(websocket::close_reason(static_cast<std::uint16_t>(code.value_or(1000))),
                                  use_tuple);
      break;
    }
    if (!sent) break;
  }
}

}  // namespace qavrin::server

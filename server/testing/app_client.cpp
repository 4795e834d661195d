/*
 * Talks to the server over loopback with blocking Boost calls, so a test runs straight through
 * without an event loop. Each post() or get() opens a connection of its own and turns exceptions
 * into a result, while open_hub() hands back a HubSocket that keeps its connection until it is
 * destroyed. make_guest() builds on that: it opens a hub, sends a join, waits for the token
 * message and lets the hub close as it returns.
 */
#include "server/testing/app_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include "engine/io/json_util.h"
#include "engine/io/random.h"

namespace qavrin::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto IO_LIMIT = std::chrono::seconds(30);
// The app's own handshake headers; the hub needs them.
constexpr std::string_view ORIGIN = "http://127.0.0.1:8480";
constexpr std::string_view GUEST_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

tcp::endpoint loopback(int port) {
  return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)};
}

}  // namespace

qv::Json AppClient::post(std::string_view path, const qv::Json& body) const {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(IO_LIMIT);
    stream.connect(loopback(_port));
    http::request<http::string_body> req{http::verb::post, std::string(path), 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = qv::io::dump_json(body);
    // Sets Content-Length from the body, so it has to follow the line that fills it.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    auto parsed = qv::io::parse_json(res.body());
    // The HTTP status is not looked at: a JSON object sent with an error status is returned as it
    // came, while a JSON array counts as a "server" error.
    if (!parsed || !parsed->is_object()) return {{"ok", false}, {"error", "server"}};
    return *parsed;
  } catch (const std::exception&) {
    return {{"ok", false}, {"error", "net"}};
  }
}

int AppClient::get(std::string_view target,
                   const std::vector<std::pair<std::string, std::string>>& headers) const {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(IO_LIMIT);
    stream.connect(loopback(_port));
    http::request<http::empty_body> req{http::verb::get, std::string(target), 11};
    req.set(http::field::host, "127.0.0.1");
    // set() replaces a field of the same name, so a repeated name keeps its last value and a
    // caller's "Host" replaces the one above.
    for (const auto& [name, value] : headers)
      req.set(name, value);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res.result_int();
  } catch (const std::exception&) {
    return 0;
  }
}

// `io` must stay declared before `ws`, which is built on it and has to be destroyed first.
struct HubSocket::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
};

HubSocket::HubSocket(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

HubSocket::~HubSocket() {
  boost::system::error_code ec;
  beast::get_lowest_layer(_impl->ws).expires_after(std::chrono::seconds(2));
  // The overload with an error code keeps a failed close from throwing out of the destructor.
  _impl->ws.close(websocket::close_code::normal, ec);
}

bool HubSocket::send(const qv::Json& message) {
  boost::system::error_code ec;
  beast::get_lowest_layer(_impl->ws).expires_after(IO_LIMIT);
  _impl->ws.write(asio::buffer(qv::io::dump_json(message)), ec);
  return !ec;
}

std::optional<qv::Json> HubSocket::receive(std::chrono::milliseconds limit) {
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  beast::get_lowest_layer(_impl->ws).expires_after(limit);
  _impl->ws.read(buffer, ec);
  if (ec) return std::nullopt;
  auto parsed = qv::io::parse_json(beast::buffers_to_string(buffer.data()));
  // Text that is not JSON comes back as a JSON string, so an empty result means that the read
  // itself failed; receive_type() passes over such strings.
  if (!parsed) return qv::Json(beast::buffers_to_string(buffer.data()));
  return *parsed;
}

int HubSocket::close_code() const {
  return static_cast<int>(_impl->ws.reason().code);
}

// Messages of other types are dropped on the way, so a caller that wants several types must ask
// for them in their order of arrival.
std::optional<qv::Json> HubSocket::receive_type(std::string_view type, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = receive(left);
    if (!message) return std::nullopt;
    if (message->is_object() && qv::io::to_text(qv::io::get_path(*message, "t")) == type) return message;
  }
}

std::unique_ptr<HubSocket> AppClient::open_hub() const {
  auto impl = std::make_unique<HubSocket::Impl>();
  try {
    beast::get_lowest_layer(impl->ws).expires_after(IO_LIMIT);
    beast::get_lowest_layer(impl->ws).connect(loopback(_port));
    // The decorator edits the upgrade request, so it must be set before handshake() sends it.
    impl->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(http::field::origin, ORIGIN);
      req.set("X-Qavrin-App", "9");
    }));
    impl->ws.handshake(fmt::format("127.0.0.1:{}", _port), "/api/family/ws");
    impl->ws.text(true);
  } catch (const std::exception&) {
    return nullptr;
  }
  // The constructor is private and out of make_unique's reach; AppClient may call it as a friend.
  return std::unique_ptr<HubSocket>(new HubSocket(std::move(impl)));
}

std::optional<Identity> AppClient::make_guest() const {
  auto hub = open_hub();
  if (!hub) return std::nullopt;
  Identity guest{qv::io::random_id(10, GUEST_ALPHABET), ""};
  const qv::Json join = {{"t", "join"}, {"id", guest.id},          {"ch", "unicorn"},
                         {"nk", 0},     {"lk", qv::Json::array()}, {"app", 1},
                         {"tk", 1}};
  if (!hub->send(join)) return std::nullopt;
  auto answer = hub->receive_type("dtok");
  if (!answer) return std::nullopt;
  guest.tok = qv::io::to_text(qv::io::get_path(*answer, "tok"));
  // An empty token counts as a failure, so a returned Identity has a non-empty `tok`.
  if (guest.tok.empty()) return std::nullopt;
  return guest;
}

}  // namespace qavrin::server::testing

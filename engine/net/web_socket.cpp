/*
 * Runs a client WebSocket on Boost.Beast, with its asynchronous work completed inside poll() on
 * the calling thread. WebSocket checks the arguments and forwards to a shared Impl, whose Link
 * does the transport over plain TCP or TLS. Opening is a chain of handlers: resolve, connect, TLS
 * if wanted, handshake, then a read that starts the next one. Writes form a second chain fed from
 * the outbox, and a close waits for that chain to end. Errors go through Link::fail, which records
 * the text and drops the connection; handlers that run later see Closed and return.
 */
#include "engine/net/web_socket.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "engine/core/scene_tree.h"
#include "engine/net/url.h"
#include "engine/os/env.h"

namespace qv::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_valid_header(const HttpHeader& h) {
  if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char)) return false;
  // The length 3 is needed, or the view would end at the NUL and not search for it. A line break
  // in a value would end the header early.
  return h.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool is_sendable_close_code(int code) {
  return code == WebSocket::CLOSE_NORMAL || (code >= 3000 && code <= 4999);
}

// The Host header: the port only when it is not the scheme's default, an IPv6 address in brackets.
std::string host_header(const UrlParts& url) {
  // parse_url strips the brackets, so a colon in the host marks an IPv6 address. "::1" on port 81
  // gives "[::1]:81"; "h" with wss on 443 gives "h".
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  const int default_port = url.scheme == "wss" ? 443 : 80;
  return url.port == default_port ? host : fmt::format("{}:{}", host, url.port);
}

}  // namespace

std::string_view state_word(SocketState state) {
  switch (state) {
    case SocketState::Connecting:
      return "connecting";
    case SocketState::Open:
      return "open";
    case SocketState::Closing:
      return "closing";
    case SocketState::Closed:
      return "closed";
  }
  return "closed";
}

// The state machine shared by both transports. Every completion handler runs inside poll(), so it may touch
// the members freely; handlers hold a raw pointer because the io_context that stores them is a member too
// and is destroyed last (a handler that never ran is then destroyed, never called).
struct WebSocket::Impl {
  virtual ~Impl() = default;

  asio::io_context io{1};
  SocketState state = SocketState::Connecting;
  UrlParts url;
  std::vector<HttpHeader> headers;
  // Not cleared on closing, so messages that came before the end can still be popped.
  std::deque<std::string> inbox;
  // The front message is the one being written and must stay until on_written. A deque keeps
  // references to its elements valid on push_back, so queueing more does not move the bytes in
  // use.
  std::deque<std::string> outbox;
  // True from write_front to on_written. Beast allows one write at a time, so send() and
  // begin_close() hold back while it is set.
  bool writing = false;
  bool close_wanted = false;
  int close_send_code = CLOSE_NORMAL;
  int peer_close_code = 0;
  std::size_t max_message = MAX_SOCKET_MESSAGE_BYTES;
  std::string error;

  virtual void start() = 0;
  virtual void write_front() = 0;
  virtual void send_close() = 0;
  // Drops the connection at once, without a closing handshake.
  virtual void abandon() = 0;

  void poll() {
    io.poll();
    // An io_context that runs out of work stops, and later polls would then do nothing until it is
    // restarted.
    if (io.stopped()) io.restart();
  }

  void send(std::string text) {
    outbox.push_back(std::move(text));
    if (!writing) write_front();
  }

  void begin_close(int code) {
    // There is no WebSocket to say goodbye on yet, so the connection is dropped and no error text
    // is set.
    if (state == SocketState::Connecting) {
      abandon();
      return;
    }
    // A second close is ignored, so the first code stands.
    if (state != SocketState::Open) return;
    state = SocketState::Closing;
    close_wanted = true;
    close_send_code = is_sendable_close_code(code) ? code : CLOSE_NORMAL;
    // During a write, on_written sends the close once the outbox is empty.
    if (!writing) send_close();
  }
};

namespace {

template <bool Tls>
class Link final : public WebSocket::Impl {
  using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  explicit Link(std::shared_ptr<ssl::context> tls) : _tls(std::move(tls)) {
    if constexpr (Tls) {
      _ws.emplace(io, *_tls);
    } else {
      _ws.emplace(io);
    }
  }
  ~Link() override {
    error_code ignored;
    beast::get_lowest_layer(*_ws).socket().close(ignored);
  }

  void start() override {
    // The cast turns fractional seconds into the clock's whole ticks, a conversion that is not
    // implicit. The limit is set on the TCP layer and lifted again in handshake().
    beast::get_lowest_layer(*_ws).expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(WebSocket::OPEN_LIMIT_S)));
    error_code ec;
    // An address literal parses here and skips the resolver.
    const asio::ip::address address = asio::ip::make_address(url.host, ec);
    if (!ec) {
      beast::get_lowest_layer(*_ws).async_connect(
          tcp::endpoint(address, static_cast<unsigned short>(url.port)),
          [this](error_code e) { on_connected(e); });
      return;
    }
    _resolver.async_resolve(url.host, std::to_string(url.port),
                            [this](error_code e, const tcp::resolver::results_type& results) {
                              // Without this check, a result handled after abandon() would open a
                              // connection for a socket that is already Closed.
                              if (state == SocketState::Closed) return;
                              if (e) return fail("resolving the host", e);
                              beast::get_lowest_layer(*_ws).async_connect(
                                  results, [this](error_code e2, const tcp::endpoint&) { on_connected(e2); });
                            });
  }

  void write_front() override {
    writing = true;
    _ws->text(true);
    _ws->async_write(asio::buffer(outbox.front()), [this](error_code e, std::size_t) { on_written(e); });
  }

  void send_close() override {
    // The read is still pending meanwhile, so the peer's answer may end the socket through on_read
    // or on_closed; whichever runs second finds it Closed.
    _ws->async_close(websocket::close_reason(static_cast<std::uint16_t>(close_send_code)),
                     [this](error_code e) { on_closed(e); });
  }

  void abandon() override {
    _resolver.cancel();
    error_code ignored;
    beast::get_lowest_layer(*_ws).socket().close(ignored);
    state = SocketState::Closed;
  }

 private:
  void fail(std::string_view what, const error_code& e) {
    // The first failure keeps its text; errors caused by tearing the connection down do not
    // replace it.
    if (state == SocketState::Closed) return;
    error = fmt::format("{}: {}", what, e.message());
    abandon();
  }

  void on_connected(const error_code& e) {
    if (state == SocketState::Closed) return;
    if (e) return fail("connecting", e);
    // Each message leaves at once instead of waiting for the acknowledgement of the one before.
    error_code ignored;
    beast::get_lowest_layer(*_ws).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (Tls) {
      auto& tls = _ws->next_layer();
      // SNI only for names; an address literal is not sent as a server name.
      error_code not_an_address;
      (void)asio::ip::make_address(url.host, not_an_address);
      if (not_an_address) SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str());
      // verify_peer checks the certificate chain, and the callback adds the match with the host
      // name. Both must be set before the handshake starts.
      tls.set_verify_mode(ssl::verify_peer);
      tls.set_verify_callback(ssl::host_name_verification(url.host));
      tls.async_handshake(ssl::stream_base::client, [this](error_code e2) {
        if (state == SocketState::Closed) return;
        if (e2) return fail("TLS", e2);
        handshake();
      });
    } else {
      handshake();
    }
  }

  void handshake() {
    // The websocket layer keeps its own handshake and idle timers from here on.
    beast::get_lowest_layer(*_ws).expires_never();
    _ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // The headers are captured by copy because the stream stores this function and calls it later,
    // when it builds the request.
    _ws->set_option(websocket::stream_base::decorator([headers = headers](websocket::request_type& req) {
      // Nothing of ours beyond what the caller asked for.
      req.erase(http::field::user_agent);
      // insert adds a field even when the name is already there, so repeated headers are all sent.
      for (const HttpHeader& h : headers)
        req.insert(h.name, h.value);
    }));
    _ws->read_message_max(max_message);
    _ws->async_handshake(_response, host_header(url), url.target, [this](error_code e) {
      if (state == SocketState::Closed) return;
      if (e) {
        const int status = static_cast<int>(_response.result_int());
        return fail(status ? fmt::format("handshake refused with status {}", status) : "handshake", e);
      }
      if (state == SocketState::Connecting) state = SocketState::Open;
      read_next();
    });
  }

  void read_next() {
    _ws->async_read(_read_buffer, [this](error_code e, std::size_t) { on_read(e); });
  }

  void on_read(const error_code& e) {
    if (state == SocketState::Closed) return;
    if (e) {
      // The peer's close frame was received, which is an orderly end: its code is kept and error
      // stays empty.
      if (e == websocket::error::closed) {
        peer_close_code = _ws->reason().code;
        state = SocketState::Closed;
        return;
      }
      return fail("reading", e);
    }
    // Binary messages are not queued; the consume below discards their bytes.
    if (_ws->got_text()) inbox.push_back(beast::buffers_to_string(_read_buffer.data()));
    // async_read appends to the buffer, so without this the next message would be stuck to the end
    // of this one.
    _read_buffer.consume(_read_buffer.size());
    read_next();
  }

  void on_written(const error_code& e) {
    writing = false;
    if (state == SocketState::Closed) return;
    if (e) return fail("writing", e);
    // The write no longer needs the bytes, so the message can go. With "a" and "b" queued and a
    // close wanted, "a" is followed by "b", and the close goes out after "b".
    outbox.pop_front();
    if (!outbox.empty()) {
      write_front();
    } else if (close_wanted) {
      send_close();
    }
  }

  void on_closed(const error_code& e) {
    if (state == SocketState::Closed) return;
    // closed and operation_aborted can come from the closing itself, so they do not count as
    // failures.
    if (e && e != websocket::error::closed && e != asio::error::operation_aborted) return fail("closing", e);
    peer_close_code = _ws->reason().code;
    state = SocketState::Closed;
  }

  std::shared_ptr<ssl::context> _tls;  // outlives the stream that uses it
  tcp::resolver _resolver{io};
  std::optional<websocket::stream<Next>> _ws;
  beast::flat_buffer _read_buffer;
  // A member because the handshake fills it after handshake() has returned.
  websocket::response_type _response;
};

// One TLS context for the secure sockets of the process, made anew only when QV_CA_BUNDLE changes: the
// trusted certificates are read once, not per socket. Each socket holds the context it was opened with.
std::shared_ptr<ssl::context> tls_context() {
  static std::shared_ptr<ssl::context> context;
  static std::optional<std::string> made_for;
  std::optional<std::string> ca = os::env("QV_CA_BUNDLE");
  if (ca && ca->empty()) ca.reset();
  // Two unset values compare equal, and an empty variable was turned into unset above, so both
  // share the context with the system's certificates.
  if (context && made_for == ca) return context;
  context = std::make_shared<ssl::context>(ssl::context::tls_client);
  made_for = ca;
  error_code ec;
  if (ca) {
    context->load_verify_file(*ca, ec);
  } else {
    context->set_default_verify_paths(ec);
  }
  // Loading problems are logged and the context is still used; a host whose chain cannot be
  // verified then fails at the TLS step.
  if (ec) log_warning("socket", "trusted certificates could not be loaded: {}", ec.message());
  return context;
}

}  // namespace

WebSocket::WebSocket() = default;

WebSocket::WebSocket(SceneTree& tree) : _tree(&tree), _tree_alive(tree.liveness()) {
  tree.frame_started.connect(*this, [this](double) { poll(); });
}

WebSocket::~WebSocket() {
  expire();
  if (!_impl) return;
  // _tree is a raw pointer that stays set after the tree has gone, so _tree_alive must be asked
  // before it is used.
  const bool linger = (_impl->state == SocketState::Open || _impl->state == SocketState::Closing) && _tree &&
                      !_tree_alive.expired();
  if (!linger) {
    _impl->abandon();
    return;
  }
  // The closing handshake goes on without us; the tree's frames drive it until it ends or the linger runs
  // out, then the connection goes with the last reference.
  std::shared_ptr<Impl> impl = std::move(_impl);
  // Does nothing if the socket is already Closing, so a code given to close() earlier is kept.
  impl->begin_close(CLOSE_NORMAL);
  SceneTree* tree = _tree;
  const double deadline = tree->real_time() + CLOSE_LINGER_S;
  // The handler has to disconnect itself, but its connection exists only once connect() returns.
  // The shared holder is captured empty and filled by the assignment.
  auto connection = std::make_shared<Connection>();
  *connection = tree->frame_started.connect(*tree, [impl, connection, tree, deadline](double) {
    impl->poll();
    if (impl->state != SocketState::Closed && tree->real_time() < deadline) return;
    impl->abandon();
    connection->disconnect();
  });
}

Result<void> WebSocket::connect(std::string_view url, std::vector<HttpHeader> headers) {
  // _impl stays set after closing, so one object makes one attempt.
  if (_impl) return fail("this socket was already started; make a new one");
  auto parts = parse_url(url);
  if (!parts) return fail(parts.error().message);
  if (parts->scheme != "ws" && parts->scheme != "wss")
    return fail("a socket URL begins with ws:// or wss://");
  for (const HttpHeader& h : headers) {
    if (!is_valid_header(h)) return fail(fmt::format("the header '{}' cannot be sent", h.name));
  }
  if (parts->scheme == "wss") {
    _impl = std::make_shared<Link<true>>(tls_context());
  } else {
    _impl = std::make_shared<Link<false>>(nullptr);
  }
  // start() reads these fields, so they are filled in first. Handlers wait for the next poll(), so
  // the caller sees Connecting on return.
  _impl->url = std::move(*parts);
  _impl->headers = std::move(headers);
  _impl->max_message = _max_message;
  _impl->start();
  return {};
}

void WebSocket::set_max_message_bytes(std::size_t bytes) {
  // 0 is raised to 1 because Beast takes a maximum of 0 as no limit. connect() copies the value,
  // so later calls do not reach a running socket.
  _max_message = std::clamp<std::size_t>(bytes, 1, MAX_SOCKET_MESSAGE_BYTES);
}

void WebSocket::poll() {
  // Once Closed the io_context is not run from here again; handlers left in it are destroyed with
  // it.
  if (_impl && _impl->state != SocketState::Closed) _impl->poll();
}

SocketState WebSocket::state() const {
  return _impl ? _impl->state : SocketState::Closed;
}

bool WebSocket::send_text(std::string text) {
  if (!_impl || _impl->state != SocketState::Open) return false;
  _impl->send(std::move(text));
  return true;
}

std::optional<std::string> WebSocket::pop_message() {
  // The state is deliberately not looked at, so a Closed socket can be emptied.
  if (!_impl || _impl->inbox.empty()) return std::nullopt;
  std::string message = std::move(_impl->inbox.front());
  _impl->inbox.pop_front();
  return message;
}

void WebSocket::close(int code) {
  if (_impl) _impl->begin_close(code);
}

int WebSocket::close_code() const {
  return _impl ? _impl->peer_close_code : 0;
}

const std::string& WebSocket::error() const {
  // Static, so the returned reference stays valid when there is no _impl to hold the text.
  static const std::string none;
  return _impl ? _impl->error : none;
}

}  // namespace qv::net

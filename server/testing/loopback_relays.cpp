/*
 * Accepts loopback connections and passes bytes between each client and another loopback port,
 * once behind TLS and once as an HTTP tunnel. Both relays use Loop: listen() binds a port first,
 * then run() starts the accept coroutine and the thread that serves it. Each connection gets its
 * own session coroutine, which prepares its two ends and hands them to join(). Sessions reach
 * their relay's State through a plain pointer, so the State must outlive the loop's thread.
 */
#include "server/testing/loopback_relays.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qavrin::server::testing {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
// Errors come back as the first value of a tuple instead of being thrown, so a session ends with a
// plain co_return.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

const asio::ip::address LOOPBACK = asio::ip::make_address_v4("127.0.0.1");

// The next read starts only after the whole piece is written, so a slow receiver holds the sender
// back and at most 16 KiB waits here per direction. End of file arrives as a read error and ends
// the copy.
template <class From, class To>
asio::awaitable<void> pipe(From& from, To& to) {
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    auto [read_error, n] = co_await from.async_read_some(asio::buffer(buffer), use_tuple);
    if (read_error) co_return;
    auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), use_tuple);
    if (write_error) co_return;
  }
}

// A relay passes each piece on at once, as the ends it stands between do.
void send_at_once(tcp::socket& socket) {
  // Failing to set the option costs only delay, so the connection carries on.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

// Both directions until either side ends.
template <class A, class B>
asio::awaitable<void> join(A& a, B& b) {
  // The || operator completes with the first direction to end and cancels the other; the session
  // then returns and its sockets close.
  co_await (pipe(a, b) || pipe(b, a));
}

// The io_context, its thread and the listening socket that both relays share.
struct Loop {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;

  qv::Result<int> listen() {
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    // Port 0 lets the system choose a free port, and local_endpoint() below tells which. After the
    // first error the remaining steps are skipped.
    if (!ec) acceptor.bind({LOOPBACK, 0}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return qv::fail("cannot listen on 127.0.0.1: " + ec.message());
    return acceptor.local_endpoint().port();
  }

  template <class Session>
  void run(Session session) {
    asio::co_spawn(
        io,
        [this, session]() -> asio::awaitable<void> {
          for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            if (ec) co_return;
            send_at_once(socket);
            // The session runs apart from the accept loop, so a long-lived connection does not
            // hold up the next client.
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
          }
        },
        asio::detached);
    // The thread starts after the coroutine is queued, because io.run() returns at once when it
    // has nothing to do.
    thread = std::thread([this] { io.run(); });
  }

  // stop() makes run() return without waiting for open connections. The join must follow, since
  // destroying a joinable std::thread terminates the program; after a failed listen() there is no
  // thread to join.
  ~Loop() {
    io.stop();
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

// ---- TlsRelay

struct TlsRelay::State {
  ssl::context tls{ssl::context::tls_server};
  std::filesystem::path certificate;
  int backend_port = 0;
  int port = 0;
  Loop loop;  // last: its thread stops before the rest goes
};

TlsRelay::TlsRelay(std::unique_ptr<State> state) : _state(std::move(state)) {}
TlsRelay::~TlsRelay() = default;

qv::Result<std::unique_ptr<TlsRelay>> TlsRelay::start(int backend_port, const std::filesystem::path& folder) {
  std::error_code fs_error;
  std::filesystem::create_directories(folder, fs_error);
  const auto cert = folder / "relay-cert.pem";
  const auto key = folder / "relay-key.pem";
  // The address is given as a subjectAltName because clients check an IP address against that
  // entry. `-nodes` leaves the key without a passphrase, so it loads unattended.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return qv::fail("the openssl command could not make a certificate");

  auto state = std::make_unique<State>();
  state->certificate = cert;
  state->backend_port = backend_port;
  boost::system::error_code ec;
  // The certificate goes in first, so that loading the key checks that the two match.
  state->tls.use_certificate_chain_file(cert.string(), ec);
  if (!ec) state->tls.use_private_key_file(key.string(), ssl::context::pem, ec);
  if (ec) return qv::fail("the relay's certificate does not load: " + ec.message());
  auto port = state->loop.listen();
  if (!port) return qv::fail(port.error().message);
  state->port = *port;

  // Moving the unique_ptr into the relay below changes the owner, not the address, so this pointer
  // stays good.
  State* s = state.get();
  s->loop.run([s](tcp::socket socket) -> asio::awaitable<void> {
    ssl::stream<tcp::socket> client(std::move(socket), s->tls);
    auto [handshake_error] = co_await client.async_handshake(ssl::stream_base::server, use_tuple);
    // The backend is contacted only after the handshake, so a client that rejects the certificate
    // causes no connection there.
    if (handshake_error) co_return;
    tcp::socket backend(client.get_executor());
    auto [connect_error] =
        co_await backend.async_connect({LOOPBACK, static_cast<unsigned short>(s->backend_port)}, use_tuple);
    if (connect_error) co_return;
    send_at_once(backend);
    co_await join(client, backend);
  });
  return std::unique_ptr<TlsRelay>(new TlsRelay(std::move(state)));
}

int TlsRelay::port() const {
  return _state->port;
}

std::string TlsRelay::base_url() const {
  return "https://127.0.0.1:" + std::to_string(_state->port);
}

const std::filesystem::path& TlsRelay::certificate() const {
  return _state->certificate;
}

// ---- ConnectProxy

struct ConnectProxy::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  int port = 0;
  Loop loop;  // last: its thread stops before the rest goes
};

ConnectProxy::ConnectProxy(std::unique_ptr<State> state) : _state(std::move(state)) {}
ConnectProxy::~ConnectProxy() = default;

qv::Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start() {
  auto state = std::make_unique<State>();
  auto port = state->loop.listen();
  if (!port) return qv::fail(port.error().message);
  state->port = *port;

  State* s = state.get();
  s->loop.run([s](tcp::socket client) -> asio::awaitable<void> {
    std::string head;
    // The read may run past the blank line. `n` counts up to and including it, so with 50 bytes in
    // `head` and `n` at 40, the last 10 are tunnel data.
    auto [read_error, n] =
        co_await asio::async_read_until(client, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
    if (read_error) co_return;
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      // The loop's thread writes while the test's thread reads, hence the lock. The line is stored
      // before it is judged, so refused requests are listed too.
      std::lock_guard lock(s->mutex);
      s->lines.push_back(line);
    }
    // "CONNECT 127.0.0.1:<port> HTTP/1.1": nothing but loopback is ever reached through here.
    constexpr std::string_view PREFIX = "CONNECT 127.0.0.1:";
    int target_port = 0;
    if (line.starts_with(PREFIX)) target_port = std::atoi(line.c_str() + PREFIX.size());
    if (target_port <= 0 || target_port > 65535) {
      // asio::buffer only points at the text, which must live until the write ends; a static
      // string does.
      static const std::string refusal =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(refusal), use_tuple);
      co_return;
    }
    tcp::socket upstream(client.get_executor());
    auto [connect_error] =
        co_await upstream.async_connect({LOOPBACK, static_cast<unsigned short>(target_port)}, use_tuple);
    if (connect_error) {
      static const std::string failed =
          "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(client, asio::buffer(failed), use_tuple);
      co_return;
    }
    send_at_once(upstream);
    // Sent only once the target is connected, because after this reply the client treats
    // everything it receives as tunnel data and an HTTP error could no longer be told apart.
    static const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    auto [reply_error, replied] = co_await asio::async_write(client, asio::buffer(established), use_tuple);
    if (reply_error) co_return;
    // Bytes the client sent after its request already belong to the tunnel.
    if (head.size() > n) {
      auto [early_error, early] =
          co_await asio::async_write(upstream, asio::buffer(head.data() + n, head.size() - n), use_tuple);
      if (early_error) co_return;
    }
    co_await join(client, upstream);
  });
  return std::unique_ptr<ConnectProxy>(new ConnectProxy(std::move(state)));
}

int ConnectProxy::port() const {
  return _state->port;
}

std::vector<std::string> ConnectProxy::request_lines() const {
  // The list is copied under the lock, so the caller can read its copy while further requests
  // arrive.
  std::lock_guard lock(_state->mutex);
  return _state->lines;
}

}  // namespace qavrin::server::testing

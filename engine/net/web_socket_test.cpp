/*
 * Exercises WebSocket end to end against a real server process started afresh for each fixture
 * test, and over TLS against a peer thread in this process. Text such as "echo:x", "close:4001" or
 * "big:N" is a command that tells the server how to answer. A test starts something on the socket,
 * then runs the SceneTree until a condition holds or a time limit passes, and checks the state,
 * error and messages left behind. States read right after a call, before the tree runs again, show
 * what that call did by itself.
 */
#include "engine/net/web_socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/core/json.h"
#include "engine/core/scene_tree.h"
#include "engine/os/env.h"
#include "server/testing/server_process.h"
#include "server/testing/tcp_probe.h"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using qavrin::server::testing::ServerProcess;

// Upper bound in seconds for one wait. A wait whose condition comes true ends early, so the full
// time is spent only when something fails.
constexpr double LIMIT_S = 10.0;

class WebSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    auto started = ServerProcess::start();
    // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences a null
    // server.
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
  }

  std::string url(std::string_view path = "/__ws") const {
    return "ws://127.0.0.1:" + std::to_string(server->port()) + std::string(path);
  }

  // Returns a socket that has finished its opening. The checks are EXPECT, not ASSERT, because
  // ASSERT needs a function that returns void; after a failed opening the caller still gets the
  // socket.
  std::unique_ptr<WebSocket> open(std::vector<HttpHeader> headers = {}) {
    auto socket = std::make_unique<WebSocket>(tree);
    auto started = socket->connect(url(), std::move(headers));
    EXPECT_TRUE(started) << started.error().message;
    // connect() only begins the opening; the outcome shows once the tree has run.
    EXPECT_EQ(socket->state(), SocketState::Connecting);
    EXPECT_TRUE(tree.run_until_realtime([&] { return socket->state() != SocketState::Connecting; }, LIMIT_S));
    EXPECT_EQ(socket->state(), SocketState::Open) << socket->error();
    return socket;
  }

  // The next text message, waiting for it on real time.
  std::optional<std::string> next(WebSocket& socket) {
    std::optional<std::string> got;
    // The predicate pops as it tests, so the message has to be kept in `got` at once or it would
    // be lost. A closed socket ends the wait early instead of using up the limit.
    tree.run_until_realtime(
        [&] { return (got = socket.pop_message()) || socket.state() == SocketState::Closed; }, LIMIT_S);
    // A message may be queued after the predicate's empty pop but before the wait ends, so look
    // once more. An empty result means the socket closed or the time ran out.
    if (!got) got = socket.pop_message();
    return got;
  }

  bool wait_closed(WebSocket& socket) {
    return tree.run_until_realtime([&] { return socket.state() == SocketState::Closed; }, LIMIT_S);
  }

  std::unique_ptr<ServerProcess> server;
  // Declared after the server, so it is destroyed first. Sockets are built on this tree and live
  // in the test bodies, which end before the fixture goes.
  SceneTree tree;
};

TEST_F(WebSocketTest, OpensWithTheGivenHeadersInOrderAndCarriesText) {
  auto socket = open({{"Origin", "http://origin.example"}, {"X-Qavrin-App", "9"}, {"X-Third", "3"}});
  ASSERT_TRUE(socket->send_text("headers"));
  auto reply = next(*socket);
  ASSERT_TRUE(reply);
  Json headers = Json::parse(*reply)["headers"];
  std::vector<std::string> ours;
  for (const Json& h : headers) {
    const std::string name = h[0];
    EXPECT_NE(name, "User-Agent") << "the socket sends no header of its own choosing";
    // The handshake also carries headers the protocol itself needs, such as Host and
    // Sec-WebSocket-Key, so only the caller's are collected. They are pushed in the order the
    // server lists them, which lets the comparison below check order as well as values.
    if (name == "Origin" || name.starts_with("X-")) ours.push_back(name + "=" + h[1].get<std::string>());
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Origin=http://origin.example", "X-Qavrin-App=9", "X-Third=3"}));

  // Both messages are sent before either reply is read, so the replies must queue up and come out
  // one at a time in sending order.
  ASSERT_TRUE(socket->send_text("echo:שלום"));
  ASSERT_TRUE(socket->send_text("echo:second"));
  EXPECT_EQ(next(*socket), "שלום");
  EXPECT_EQ(next(*socket), "second");
}

TEST_F(WebSocketTest, SendsEachMessageAtOnce) {
  auto socket = open();
  const std::vector<int> ours = qavrin::server::testing::connected_sockets(0, server->port());
  // Exactly one match is required, so ours[0] is surely the connection just opened.
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_TRUE(qavrin::server::testing::sends_at_once(ours[0]))
      << "small writes are held back (no TCP_NODELAY)";
}

TEST_F(WebSocketTest, ClosesWithCode1000ThroughClosing) {
  auto socket = open();
  socket->close();
  // Closing is entered inside close() itself, before the tree runs; Closed comes later, from the
  // wait below.
  EXPECT_EQ(socket->state(), SocketState::Closing);
  EXPECT_FALSE(socket->send_text("echo:late")) << "nothing is sent once closing";
  ASSERT_TRUE(wait_closed(*socket));
  // An empty error tells a normal close from a failed connection.
  EXPECT_EQ(socket->error(), "");
  EXPECT_TRUE(server->wait_for_line("closed by the client with code 1000", 5s));
}

TEST_F(WebSocketTest, FreeingAnOpenSocketStillSendsCode1000) {
  auto socket = open();
  ASSERT_TRUE(socket->send_text("echo:x"));
  socket.reset();
  // The predicate is never true, so this simply runs the tree for half a second. The WebSocket
  // object is already gone, and the close it left behind gets time to reach the server.
  tree.run_until_realtime([&] { return false; }, 0.5);
  EXPECT_TRUE(server->wait_for_line("closed by the client with code 1000", 5s));
}

TEST_F(WebSocketTest, ReportsTheServersCloseCode) {
  auto socket = open();
  socket->send_text("close:4001");
  ASSERT_TRUE(wait_closed(*socket));
  // Codes 4000 to 4999 are set aside for applications, so 4001 can only come from the server's
  // command, not from the protocol machinery.
  EXPECT_EQ(socket->close_code(), 4001);
}

TEST_F(WebSocketTest, DropsBinaryMessages) {
  auto socket = open();
  socket->send_text("binary:10");
  // The first message to come out is the text sent after the binary one, so the binary message was
  // skipped without ending the connection.
  EXPECT_EQ(next(*socket), "after-binary");
  EXPECT_EQ(socket->state(), SocketState::Open);
}

TEST_F(WebSocketTest, MessagesOverOneMebibyteCloseTheSocket) {
  auto socket = open();
  // The limit is inclusive: a message of exactly MAX_SOCKET_MESSAGE_BYTES is delivered and the
  // socket stays open, while one byte more closes it with an error and delivers nothing, not even
  // a part.
  socket->send_text("big:" + std::to_string(MAX_SOCKET_MESSAGE_BYTES));
  auto at_cap = next(*socket);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->size(), MAX_SOCKET_MESSAGE_BYTES);
  EXPECT_EQ(socket->state(), SocketState::Open);

  socket->send_text("big:" + std::to_string(MAX_SOCKET_MESSAGE_BYTES + 1));
  ASSERT_TRUE(wait_closed(*socket));
  EXPECT_FALSE(socket->pop_message());
  EXPECT_NE(socket->error(), "");
}

TEST_F(WebSocketTest, TextThatIsNotUtf8FailsTheConnection) {
  auto socket = open();
  socket->send_text("badutf8");
  ASSERT_TRUE(wait_closed(*socket));
  EXPECT_FALSE(socket->pop_message()) << "neither the bad message nor anything after it is delivered";
}

TEST_F(WebSocketTest, KeepsWorkingWhileTheTreeIsPaused) {
  // Paused before the opening, so the handshake as well as the message exchange has to work in a
  // paused tree.
  tree.set_paused(true);
  auto socket = open();
  socket->send_text("echo:paused");
  EXPECT_EQ(next(*socket), "paused");
}

TEST_F(WebSocketTest, FailedOpeningsEndClosed) {
  const std::string cases[] = {
      "ws://127.0.0.1:" + std::to_string(qavrin::server::testing::unused_port()) + "/",  // refused
      url("/no/socket/here"),                                                            // 404 to the upgrade
  };
  for (const std::string& target : cases) {
    WebSocket socket(tree);
    // Both targets are well formed, so connect() itself succeeds. The failure, at the TCP
    // connection or at the HTTP upgrade, shows only later as Closed with an error text.
    ASSERT_TRUE(socket.connect(target));
    EXPECT_TRUE(wait_closed(socket)) << target;
    EXPECT_NE(socket.error(), "") << target;
    EXPECT_FALSE(socket.send_text("x"));
  }
}

TEST_F(WebSocketTest, RefusesWhatItCannotOpen) {
  // These are refused by connect() itself, without running the tree: schemes that are not
  // WebSocket, a URL with no host, a header value whose CR LF would begin another header line, and
  // a header name with a space.
  const std::pair<std::string, std::vector<HttpHeader>> cases[] = {
      {"http://127.0.0.1:1/", {}},
      {"ftp://127.0.0.1/", {}},
      {"ws://", {}},
      {url(), {{"X-Bad", "a\r\nInjected: 1"}}},
      {url(), {{"Bad Name", "x"}}},
  };
  for (const auto& [target, headers] : cases) {
    WebSocket socket(tree);
    EXPECT_FALSE(socket.connect(target, headers)) << target;
    EXPECT_EQ(socket.state(), SocketState::Closed);
  }
  WebSocket twice(tree);
  ASSERT_TRUE(twice.connect(url()));
  // The tree has not run since the first connect(), so the second is refused while the opening is
  // still under way.
  EXPECT_FALSE(twice.connect(url())) << "a socket is started once";
}

TEST_F(WebSocketTest, ClosingWhileConnectingAbandonsTheOpening) {
  WebSocket socket(tree);
  ASSERT_TRUE(socket.connect(url()));
  socket.close();
  // With no open connection to shut down in order, close() skips Closing and lands in Closed at
  // once.
  EXPECT_EQ(socket.state(), SocketState::Closed);
  // Gives a late result of the abandoned opening the chance to arrive; it must not bring the
  // socket back to life.
  tree.run_until_realtime([&] { return false; }, 0.2);
  EXPECT_EQ(socket.state(), SocketState::Closed);
}

// A TLS socket peer on its own thread with a certificate made for the test: it echoes one message, then
// waits for the client's close.
class TlsEchoPeer {
 public:
  explicit TlsEchoPeer(const std::filesystem::path& folder) : _ctx(boost::asio::ssl::context::tls_server) {
    _ctx.use_certificate_chain_file((folder / "cert.pem").string());
    _ctx.use_private_key_file((folder / "key.pem").string(), boost::asio::ssl::context::pem);
    _acceptor.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick a free port, which port() reads back.
    _acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    _acceptor.listen();
    // Started last, when the acceptor is already listening. A client that connects before serve()
    // reaches accept() waits in the backlog instead of being refused.
    _thread = std::thread([this] { serve(); });
  }
  ~TlsEchoPeer() {
    boost::system::error_code ignored;
    _acceptor.close(ignored);
    // serve() uses the members, and destroying a std::thread that is still joinable ends the
    // program, so the thread has to finish first.
    _thread.join();
  }
  int port() const { return _acceptor.local_endpoint().port(); }

 private:
  // Runs one connection with blocking calls. `ec` carries the first failure past the remaining
  // steps, so a client that refuses the certificate just makes the thread return.
  void serve() {
    namespace beast = boost::beast;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket raw(_io);
    _acceptor.accept(raw, ec);
    if (ec) return;
    beast::websocket::stream<beast::ssl_stream<boost::asio::ip::tcp::socket>> ws(std::move(raw), _ctx);
    // The TLS handshake has to be complete before the WebSocket upgrade can be read through it.
    ws.next_layer().handshake(boost::asio::ssl::stream_base::server, ec);
    if (!ec) ws.accept(ec);
    beast::flat_buffer buffer;
    if (!ec) ws.read(buffer, ec);
    if (!ec) ws.write(buffer.data(), ec);
    // Beast answers the client's close frame inside read() and then reports an error, which ends
    // the loop.
    while (!ec)
      ws.read(buffer, ec);
  }

  // Declared before the acceptor, which is constructed from it.
  boost::asio::io_context _io;
  boost::asio::ssl::context _ctx;
  boost::asio::ip::tcp::acceptor _acceptor{_io};
  std::thread _thread;
};

TEST(WebSocketTls, OpensWithATrustedCertificateAndRefusesAnUntrustedOne) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("qv_wss_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The certificate is self-signed, so it can serve as its own trust root, and it names the IP
  // address because the client connects by address. The key is left unencrypted so that the peer
  // can load it without a passphrase.
  const std::string make_cert =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_cert.c_str()), 0) << "the openssl tool makes the test's certificate";
  SceneTree tree;
  {
    TlsEchoPeer peer(folder);
    // Set before connect(), so the peer's own certificate is the trusted bundle for this opening.
    os::ScopedEnv trust("QV_CA_BUNDLE", (folder / "cert.pem").string());
    WebSocket socket(tree);
    ASSERT_TRUE(socket.connect("wss://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    ASSERT_TRUE(tree.run_until_realtime([&] { return socket.state() != SocketState::Connecting; }, LIMIT_S));
    ASSERT_EQ(socket.state(), SocketState::Open) << socket.error();
    socket.send_text("over tls");
    std::optional<std::string> got;
    tree.run_until_realtime([&] { return (got = socket.pop_message()).has_value(); }, LIMIT_S);
    EXPECT_EQ(got, "over tls");
    socket.close();
    EXPECT_TRUE(tree.run_until_realtime([&] { return socket.state() == SocketState::Closed; }, LIMIT_S));
  }
  {
    TlsEchoPeer peer(folder);
    // The peer presents the same certificate as before; only the trust differs. Unsetting the
    // variable also hides a value the test run may have inherited.
    os::ScopedEnv system_trust("QV_CA_BUNDLE", std::nullopt);
    WebSocket socket(tree);
    ASSERT_TRUE(socket.connect("wss://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    ASSERT_TRUE(tree.run_until_realtime([&] { return socket.state() == SocketState::Closed; }, LIMIT_S));
    // The prefix ties the failure to TLS, so a plain connection error would not pass for a refused
    // certificate.
    EXPECT_TRUE(socket.error().starts_with("TLS")) << socket.error();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv::net

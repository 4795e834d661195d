// The real qavrin-server, started on a free port and spoken to over plain sockets, byte for byte.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>

#include "engine/core/json.h"
#include "server/routes.h"
#include "server/socket_routes.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"

namespace qavrin::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ServerProcess;
using Reply = http::response<http::string_body>;

// Writes `bytes` as they are and reads up to `count` replies (fewer when the server closes first).
std::vector<Reply> talk(int port, std::string_view bytes, int count = 1) {
  // Each call opens its own connection and blocks until it is done. A connection that is refused
  // throws from connect instead of giving an empty list, which the stop test relies on.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  asio::write(socket, asio::buffer(bytes));
  std::vector<Reply> replies;
  // Shared by all the reads: one read may take in the start of the next reply, and those bytes
  // would be lost with a buffer per reply.
  beast::flat_buffer buffer;
  for (int i = 0; i < count; ++i) {
    // A parser reads a single message, so each reply needs a new one.
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    beast::error_code ec;
    http::read(socket, buffer, parser, ec);
    // A close or a broken reply ends the list early without failing, so callers check its size
    // before they index it.
    if (ec) break;
    replies.push_back(parser.release());
  }
  return replies;
}

Reply get(int port, std::string_view target) {
  std::vector<Reply> replies =
      talk(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  return replies.empty() ? Reply{} : replies.front();
}

// One server and one folder serve the whole suite, so what a test leaves in the server's records
// is still there for the tests after it.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time out of each other's folder.
    _root = fs::temp_directory_path() / ("qavrin_server_test_" + std::to_string(::getpid()));
    fs::create_directories(_root / "packs");
    std::ofstream(_root / "packs" / "update.json") << R"({"packs":{"kit":{"pck":"kit.pck"}}})";
    std::string pack(200000, '\0');
    // Since 7 is odd, i * 7 taken as a byte runs through all 256 values every 256 steps. The pack
    // therefore holds NUL, CR and LF too, and a transfer that treated it as text would show.
    for (std::size_t i = 0; i < pack.size(); ++i)
      pack[i] = static_cast<char>(i * 7);
    std::ofstream(_root / "packs" / "kit.pck", std::ios::binary) << pack;
    // Lies one level above the served folder, where the "../secret.txt" cases below would land if
    // a name could climb out.
    std::ofstream(_root / "secret.txt") << "outside the packs folder";
    auto server = ServerProcess::start(_root / "packs");
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from.
    _server.reset();
    fs::remove_all(_root);
  }
  static std::string file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int port() { return _server->port(); }

  static inline fs::path _root;
  static inline std::unique_ptr<ServerProcess> _server;
};

TEST_F(ServerTest, ServesTheManifestAndPackFilesFromItsFolder) {
  Reply manifest = get(port(), "/api/app/update.json");
  EXPECT_EQ(manifest.result_int(), 200);
  EXPECT_EQ(manifest[http::field::content_type], "application/json");
  EXPECT_EQ(manifest.body(), file(_root / "packs" / "update.json"));

  Reply pack = get(port(), "/api/app/packs/kit.pck");
  EXPECT_EQ(pack.result_int(), 200);
  EXPECT_EQ(pack.body(), file(_root / "packs" / "kit.pck"));
}

TEST_F(ServerTest, AnswersUnknownRoutesFilesAndEscapingNamesWithClearErrors) {
  // A well-formed name with no file is 404, while a name that is refused is 400. The encoded cases
  // show that the check runs on the decoded name: "..%2F" holds no slash until then. "kit%zz"
  // fails in the decoding itself.
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/api/app/packs/missing.pck", 404},
      {"/api/app/packs/", 404},
      {"/api/app/nothing.json", 404},
      {"/nope", 404},
      {"/api/app/packs/../secret.txt", 400},
      {"/api/app/packs/..%2Fsecret.txt", 400},
      {"/api/app/packs/%2e%2e%2fsecret.txt", 400},
      {"/api/app/packs/sub/kit.pck", 400},
      {"/api/app/packs/..%5Csecret.txt", 400},
      {"/api/app/packs/kit%zz", 400},
      {"/api/app/packs/%00", 400},
  };
  for (const auto& c : cases) {
    Reply r = get(port(), c.target);
    EXPECT_EQ(r.result_int(), c.status) << c.target;
    const auto body = qv::Json::parse(r.body(), nullptr, false);
    // The default of true makes a reply without "ok" fail as well.
    EXPECT_EQ(body.value("ok", true), false) << c.target;
  }
  auto post = talk(port(), "POST /api/app/update.json HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(post.size(), 1u);
  EXPECT_EQ(post[0].result_int(), 405);
}

TEST_F(ServerTest, RefusesMalformedRequests) {
  // The absolute target is valid HTTP and is refused by dispatch, not by the parser. The large
  // body is only announced: no body bytes are sent, so the 413 has to come from the Content-Length
  // alone.
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"bad length", "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n", 400},
      {"absolute target", "GET http://t/__stats HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"body too large", "POST /__echo HTTP/1.1\r\nHost: t\r\nContent-Length: 99999999\r\n\r\n", 413},
      {"header too large", "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    auto replies = talk(port(), c.bytes);
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_EQ(replies[0].result_int(), c.status) << c.what;
  }
}

TEST_F(ServerTest, AnswersKeptConnectionsInRequestOrder) {
  // Both requests are written at once and the first takes 300 ms. A server that worked on them
  // side by side would send the quick echo first.
  auto replies = talk(port(),
                      "GET /__delay?ms=300 HTTP/1.1\r\nHost: t\r\n\r\n"
                      "GET /__echo?second HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
                      2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(qv::Json::parse(replies[0].body()), (qv::Json{{"ok", true}}));
  EXPECT_EQ(qv::Json::parse(replies[1].body())["query"], "second");
}

// Needs a server on which nothing has been recorded yet, so it must run before the party socket
// test below, which leaves an entry in "party".
TEST_F(ServerTest, StatsRecordHasEveryFieldEmptyAtStart) {
  Reply r = get(port(), "/__stats");
  ASSERT_EQ(r.result_int(), 200);
  const auto stats = qv::Json::parse(r.body());
  std::vector<std::string> keys;
  for (const auto& [key, value] : stats.items()) {
    keys.push_back(key);
    EXPECT_TRUE(value == qv::Json::array() || value == "") << key;
  }
  // Compares the order as well as the names, so a field added to the record or moved in it has to
  // change here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"redeem", "joins", "wsOrigin", "soc", "avatar", "tts", "textfix",
                                            "gvy", "party"}));
  // The loop above accepts an empty array for any field; this one must be a string.
  EXPECT_TRUE(stats["wsOrigin"].is_string());
}

TEST_F(ServerTest, PartySocketAttemptsAreRecordedAndRefused) {
  const std::string upgrade =
      "GET /api/party/ws?g=lava&k=kkkk HTTP/1.1\r\nHost: t\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  auto replies = talk(port(), upgrade);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result_int(), 403);
  // Expects a list of exactly one attempt, so another test in this suite that tries the party
  // socket earlier would break it.
  EXPECT_EQ(qv::Json::parse(get(port(), "/__stats").body())["party"], (qv::Json{"g=lava&k=kkkk"}));
}

TEST_F(ServerTest, LogsOneLinePerRequestWithoutItsQuery) {
  get(port(), "/__echo?tok=hunter2-secret");
  // The line comes from another process and may arrive after the reply, hence the wait. It also
  // makes sure that the output searched below already holds this request.
  ASSERT_TRUE(_server->wait_for_line("[http] GET /__echo 200", std::chrono::seconds(2)));
  for (const auto& line : _server->output_lines())
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// Starts its own server because it stops it. The second stop checks that asking again still gives
// the first exit code.
TEST(ServerProcessTest, StopsCleanlyOnSigterm) {
  auto server = ServerProcess::start();
  ASSERT_TRUE(server) << server.error().message;
  const int port = (*server)->port();
  EXPECT_EQ(get(port, "/__stats").result_int(), 200);
  EXPECT_EQ((*server)->stop(), 0);
  EXPECT_TRUE((*server)->wait_for_line("[server] stopped", std::chrono::seconds(1)));
  EXPECT_EQ((*server)->stop(), 0);
  EXPECT_THROW(get(port, "/__stats"), boost::system::system_error) << "still listening";
}

TEST(ServerProcessTest, TheAppsServerHasNoControlOrTestRoutes) {
  auto server = ServerProcess::start({}, {}, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  const int port = (*server)->port();
  int checked = 0;
  // Walks the real tables, so a new test route is covered without a change here. A prefix route
  // gets an "x" to have a tail. The method does not matter: a hidden path is 404, where a known
  // one would give 405 for a wrong method.
  for (const Route& route : route_table()) {
    if (route.exposure != Exposure::TestServer) continue;
    const std::string target = std::string(route.path) + (route.match == Match::Prefix ? "x" : "");
    EXPECT_EQ(get(port, target + "?n=1").result_int(), 404) << target;
    ++checked;
  }
  for (const SocketRoute& route : socket_route_table()) {
    if (route.exposure != Exposure::TestServer) continue;
    // A full upgrade request, since the socket routes are meant for those and a plain GET would
    // test the other table.
    auto replies =
        talk(port, "GET " + std::string(route.path) +
                       " HTTP/1.1\r\nHost: t\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    ASSERT_EQ(replies.size(), 1u) << route.path;
    EXPECT_EQ(replies[0].result_int(), 404) << route.path;
    ++checked;
  }
  // Keeps the loops from passing on empty tables. The route table has 16 such rows, so 17 needs at
  // least one socket route as well.
  EXPECT_GE(checked, 17) << "every \"/__\" route is the test server's";
  EXPECT_EQ(get(port, "/api/party/ws?g=lava").result_int(), 403) << "the app's own routes stay";
  // The same path as the plain GET above, now with the upgrade headers: here it is accepted, while
  // the test server answers 403. A 101 has no body, so the read ends at its headers although the
  // connection stays open.
  auto upgraded =
      talk(port,
           "GET /api/party/ws?g=lava&m=o HTTP/1.1\r\nHost: t\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  ASSERT_EQ(upgraded.size(), 1u);
  EXPECT_EQ(upgraded[0].result_int(), 101) << "the app's server serves party rooms";
}

TEST(ServerProcessTest, RefusesOptionsItDoesNotReadWithCode2AndHelpListsThem) {
  // A misspelt name, values that are no number, a port above 65535, a missing value, a bare word
  // and a limit of zero: each must stop the start rather than fall back to a default.
  const std::vector<std::string> cases[] = {
      {"--prot=0"},           {"--port=x"}, {"--port=70000"}, {"--port"}, {"0"}, {"--max-connections=0"},
      {"--max-per-address=x"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> argv = {QAVRIN_SERVER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto server = ChildProcess::start(argv);
    ASSERT_TRUE(server) << server.error().message;
    EXPECT_EQ((*server)->wait_exit(std::chrono::seconds(10)), 2);
    EXPECT_TRUE((*server)->output_lines().empty()) << "no port line: it never listened";
  }
  auto help = ChildProcess::start({QAVRIN_SERVER_PATH, "--help"});
  ASSERT_TRUE(help) << help.error().message;
  EXPECT_EQ((*help)->wait_exit(std::chrono::seconds(10)), 0);
  EXPECT_TRUE((*help)->wait_for_line("--tts-cache=DIR", std::chrono::seconds(1)));
}

}  // namespace
}  // namespace qavrin::server

// The content host of the real qavrin-server: what "/cdn/" serves from the --cdn= folder, and what it never
// does.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>

#include "engine/io/files.h"
#include "engine/io/gzip.h"
#include "server/testing/server_process.h"

namespace qavrin::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using testing::ServerProcess;
using Reply = http::response<http::string_body>;

// One request written as it is (no normalising of the target), one reply read.
Reply ask(int port, std::string_view method, std::string_view target, std::string_view headers = "") {
  // Each header in `headers` must end with "\r\n", since the text is pasted in as it is. Connect
  // and write errors throw; a read error gives an empty default Reply instead.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" +
                              std::string(headers) + "Connection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  beast::error_code ec;
  http::read(socket, buffer, parser, ec);
  return ec ? Reply{} : parser.release();
}

// ASSERT_TRUE leaves only this helper, so a failed write is recorded as a failure but the caller
// goes on.
void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(qv::io::make_folders(path.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(path, bytes));
}

// The tests share one server process and one folder tree, made once for the suite, so a test must
// not change the files another one reads.
class CdnRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's folder.
    _root = fs::temp_directory_path() / ("qavrin_cdn_test_" + std::to_string(::getpid()));
    write(_root / "cdn/m/head.json", R"({"n":1,"file":"m/1.0123abcd.json","parts":{}})");
    // This file and cdn/secret.txt exist on purpose: their 404 shows that the route refuses them,
    // not that they are missing.
    write(_root / "cdn/m/.hidden", "hidden");
    write(_root / "cdn/f/model.glb", std::string(50000, 'g'));
    write(_root / "cdn/f/face.webp", std::string(50000, 'w'));
    write(_root / "cdn/secret.txt", "not a content file");
    auto server = ServerProcess::start(_root, {"--cdn=" + (_root / "cdn").string()});
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() {
    // Order matters: the server was started on this folder, so its process object goes before the
    // folder does.
    _server.reset();
    fs::remove_all(_root);
  }
  static int port() { return _server->port(); }

  static inline fs::path _root;
  static inline std::unique_ptr<ServerProcess> _server;
};

TEST_F(CdnRoutes, ServesTheHeadAnewAndHashedNamesForever) {
  Reply head = ask(port(), "GET", "/cdn/m/head.json");
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head.body(), R"({"n":1,"file":"m/1.0123abcd.json","parts":{}})");
  EXPECT_EQ(head[http::field::content_type], "application/json");
  EXPECT_EQ(head[http::field::cache_control], "no-cache");
  Reply file = ask(port(), "GET", "/cdn/f/model.glb");
  EXPECT_EQ(file.body(), std::string(50000, 'g'));
  EXPECT_EQ(file[http::field::cache_control], "public, max-age=31536000, immutable");
}

TEST_F(CdnRoutes, AnswersGzipWhenAskedForWhatCompresses) {
  struct Case {
    const char* target;
    const char* accept;
    bool gzip;
  } cases[] = {
      {"/cdn/f/model.glb", "Accept-Encoding: gzip\r\n", true},
      {"/cdn/f/model.glb", "Accept-Encoding: br, gzip;q=0.5\r\n", true},
      {"/cdn/f/model.glb", "Accept-Encoding: gzip;q=0\r\n", false},
      {"/cdn/f/model.glb", "", false},
      {"/cdn/f/face.webp", "Accept-Encoding: gzip\r\n", false},  // already compressed
  };
  for (const Case& c : cases) {
    Reply r = ask(port(), "GET", c.target, c.accept);
    ASSERT_EQ(r.result_int(), 200) << c.target << " " << c.accept;
    const bool gzipped = r[http::field::content_encoding] == "gzip";
    EXPECT_EQ(gzipped, c.gzip) << c.target << " " << c.accept;
    // A body that does not inflate becomes "", so the size check below reports it; the 1 MiB limit
    // leaves ample room for 50000 bytes.
    const std::string body = gzipped ? qv::io::gzip_decompress(r.body(), 1 << 20).value_or("") : r.body();
    EXPECT_EQ(body.size(), 50000u) << c.target << " " << c.accept;
    if (gzipped) {
      EXPECT_LT(r.body().size(), 1000u);
    }
  }
}

// The refusals come from different checks: a wrong folder such as "x", an empty name, a leading
// dot, or a character outside the allowed set such as '%' or '/'. Only none.glb passes them all
// and fails for want of a file.
TEST_F(CdnRoutes, AnswersNotFoundForAnythingOutsideItsTwoFolders) {
  for (const char* target :
       {"/cdn/secret.txt", "/cdn/m/../secret.txt", "/cdn/m/%2e%2e%2fsecret.txt", "/cdn/f/..%2fsecret.txt",
        "/cdn/x/head.json", "/cdn/m/", "/cdn/m/.hidden", "/cdn/f/none.glb", "/cdn/m/a/head.json", "/cdn/"}) {
    EXPECT_EQ(ask(port(), "GET", target).result_int(), 404) << target;
  }
  // This server runs on the same _root, where cdn/m/head.json exists, so the 404 shows that the
  // route stays off without the option.
  auto bare = ServerProcess::start(_root);  // no --cdn=
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(ask((*bare)->port(), "GET", "/cdn/m/head.json").result_int(), 404);
}

TEST_F(CdnRoutes, TestRoutesRedirect) {
  Reply hop = ask(port(), "GET", "/__hops/2");
  EXPECT_EQ(hop.result_int(), 302);
  // "1" is resolved against /__hops/2 and so leads to /__hops/1.
  EXPECT_EQ(hop[http::field::location], "1");
  EXPECT_EQ(ask(port(), "GET", "/__hops/0").result_int(), 200);
  // The value must arrive percent-decoded in Location. ask() does not follow redirects, so nothing
  // here connects to port 9.
  Reply away = ask(port(), "GET", "/__redirect?to=https%3A%2F%2F127.0.0.1%3A9%2Fx");
  EXPECT_EQ(away.result_int(), 302);
  EXPECT_EQ(away[http::field::location], "https://127.0.0.1:9/x");
}

}  // namespace
}  // namespace qavrin::server

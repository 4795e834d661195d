// "/api/textfix" on the real server: a correction is recorded only with a kid account's own id and token.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <string>

#include "engine/core/json.h"
#include "server/fixtures.h"
#include "server/testing/server_process.h"
#include "server/textfix_routes.h"

namespace qavrin::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Reply = http::response<http::string_body>;

// Makes one blocking request on a connection of its own. Connecting and writing throw on failure,
// which fails the running test.
Reply send(int port, http::verb method, std::string_view target, std::string body = {}) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  timeval limit{5, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, "t");
  request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  Reply reply;
  beast::error_code ec;
  http::read(socket, buffer, reply, ec);
  return reply;
}

// A complete body with all nine fields. `fixed` can be replaced so that a test can grow the body
// to an exact size; the Hebrew letters take two bytes each in UTF-8, so sizes are measured on the
// dumped text and not in letters.
qv::Json correction(std::string_view pid, std::string_view tok, std::string fixed = "יאללה!") {
  return {{"orig", "יאללה"}, {"fixed", std::move(fixed)}, {"note", "הערה"}, {"place", "האפליקציה · מסך הבית"},
          {"lang", "he"},    {"voice", "school"},         {"website", ""},  {"pid", pid},
          {"tok", tok}};
}

// Each test starts a server of its own, which goes when the fixture does, so the counts below see
// only that test's records. When the start fails, the ASSERT in SetUp() keeps the test body from
// running.
class TextFixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
  }
  Reply post(const qv::Json& body) { return post_text(body.dump()); }
  Reply post_text(std::string body) {
    return send(server->port(), http::verb::post, "/api/textfix", std::move(body));
  }
  // Asks the server anew at each call, so the result is a copy from that moment. "/__stats" is
  // there because start() runs the server in its TestServer mode by default.
  qv::Json recorded() {
    return qv::Json::parse(send(server->port(), http::verb::get, "/__stats").body())["textfix"];
  }

  std::unique_ptr<testing::ServerProcess> server;
};

TEST_F(TextFixTest, TheAccountsOwnTokenIsRecordedAnyOtherIs404) {
  const auto& kid = fixtures::WEBSITE_KID;
  const qv::Json good = correction(kid.pid, kid.tok);
  const Reply ok = post(good);
  EXPECT_EQ(ok.result_int(), 200);
  EXPECT_EQ(qv::Json::parse(ok.body())["ok"], true);
  ASSERT_EQ(recorded().size(), 1u);
  // Comparing the whole object covers the fields that the route does not check, such as "note" and
  // "place".
  EXPECT_EQ(recorded().back(), good) << "the body as it was sent";

  // Another account's token, an unknown id, and an empty token all change nothing.
  for (const qv::Json& refused : {correction(kid.pid, fixtures::FIRST_KID.tok), correction("nobody", kid.tok),
                                  correction(kid.pid, "")}) {
    const Reply reply = post(refused);
    EXPECT_EQ(reply.result_int(), 404) << refused.dump();
    // The default makes this hold both for "ok": false and for an error body without "ok".
    EXPECT_NE(qv::Json::parse(reply.body()).value("ok", false), true);
  }
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(TextFixTest, OversizedAndMalformedBodies) {
  const auto& kid = fixtures::FIRST_KID;
  const std::string base = correction(kid.pid, kid.tok).dump();
  // The limit is 16384 bytes and each "x" adds exactly one byte to the dump, so this filler brings
  // the body to 16385. Without its last "x" the body has 16384 bytes, which the route's ">" still
  // lets through. The base body must stay below the limit, or the unsigned subtraction would wrap.
  std::string filler(MAX_TEXTFIX_BODY - base.size() + 1, 'x');
  EXPECT_EQ(post(correction(kid.pid, kid.tok, "יאללה!" + filler)).result_int(), 413) << "one byte over";
  filler.pop_back();
  EXPECT_EQ(post(correction(kid.pid, kid.tok, "יאללה!" + filler)).result_int(), 200) << "at the limit";
  EXPECT_EQ(post_text("not json").result_int(), 400);
  // The id and token are good here, so the 400 comes from the missing texts alone.
  EXPECT_EQ(post(qv::Json{{"pid", kid.pid}, {"tok", kid.tok}}).result_int(), 400) << "no texts";
  // Of the four bodies only the one at the limit was recorded.
  EXPECT_EQ(recorded().size(), 1u);
}

}  // namespace
}  // namespace qavrin::server

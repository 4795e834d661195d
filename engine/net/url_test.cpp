/*
 * Checks the URL helpers with tables of inputs and expected results, needing no network. Failure
 * messages in the table loops print the input, so the broken row can be found.
 */
#include "engine/net/url.h"

#include <gtest/gtest.h>

namespace qv::net {
namespace {

// Both encoders must agree on every row. "%" itself becomes "%25", so encoding a text twice does
// not give the same result as encoding it once.
TEST(Url, EncodesEverythingButUnreservedCharacters) {
  struct Case {
    std::string_view in, segment;
  } cases[] = {
      {"kit-1.0_a~b.pck", "kit-1.0_a~b.pck"},
      {"a b/c", "a%20b%2Fc"},
      {"..", ".."},  // unreserved; refusing it is the server's job
      {"x&y=1+2?#%", "x%26y%3D1%2B2%3F%23%25"},
      {"\xd7\xa9", "%D7%A9"},  // UTF-8 bytes, upper-case hex
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_path_segment(c.in), c.segment) << c.in;
    EXPECT_EQ(encode_query_value(c.in), c.segment) << c.in;
  }
}

// The rows vary the slashes at the joint: on both sides, on one, or doubled in the base. The slash
// that ends "/api/app/" must survive.
TEST(Url, JoinsBaseAndPathWithOneSlash) {
  struct Case {
    std::string_view base, path, joined;
  } cases[] = {
      {"http://h:1", "/api/app/", "http://h:1/api/app/"}, {"http://h:1/", "/api", "http://h:1/api"},
      {"http://h:1//", "api", "http://h:1/api"},          {"http://h:1", "", "http://h:1"},
      {"http://h:1/", "?q=1", "http://h:1/?q=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_url(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

// The rows cover default ports, a dropped fragment, a query without a path and a bracketed
// address.
TEST(Url, ParsesSchemeHostPortAndTarget) {
  struct Case {
    std::string_view url, scheme, host;
    int port;
    std::string_view target;
  } cases[] = {
      {"http://127.0.0.1:8480", "http", "127.0.0.1", 8480, "/"},
      {"HTTPS://Example.ORG/a?b=1#frag", "https", "example.org", 443, "/a?b=1"},
      {"ws://h/api/family/ws", "ws", "h", 80, "/api/family/ws"},
      {"wss://h:9000?x", "wss", "h", 9000, "/?x"},
      {"http://[::1]:81/p", "http", "::1", 81, "/p"},
  };
  for (const auto& c : cases) {
    auto parts = parse_url(c.url);
    // Has to be an ASSERT, as the lines below dereference the result.
    ASSERT_TRUE(parts) << c.url << ": " << parts.error().message;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->port, c.port) << c.url;
    EXPECT_EQ(parts->target, c.target) << c.url;
  }
}

TEST(Url, RefusesBrokenUrls) {
  for (std::string_view url :
       {"127.0.0.1:8480", "ftp://h/", "http://", "http://:80/", "http://h:/", "http://h:0", "http://h:65536",
        "http://h:8x", "http://u:p@h/", "http://[::1/"}) {
    EXPECT_FALSE(parse_url(url)) << url;
  }
}

TEST(Url, DerivesTheWebSocketUrl) {
  EXPECT_EQ(websocket_url("http://127.0.0.1:8480").value(), "ws://127.0.0.1:8480");
  EXPECT_EQ(websocket_url("HTTPS://h/x").value(), "wss://h/x");
  EXPECT_FALSE(websocket_url("ws://h"));
  // "h" is shorter than either prefix.
  EXPECT_FALSE(websocket_url("h"));
}

}  // namespace
}  // namespace qv::net

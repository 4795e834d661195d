// URL helpers: building request URLs from a server base, and reading the parts a socket needs.
//
// Percent-encoding keeps only the unreserved characters (A-Z a-z 0-9 - . _ ~) and writes every other byte as
// "%XX" with upper-case hex, so an encoded piece can never end a path segment or a query value early, and a
// space is "%20", never "+".
#pragma once

#include <string>
#include <string_view>

#include "engine/core/error.h"

namespace qv::net {

// One path segment ("a b/c" -> "a%20b%2Fc").
std::string encode_path_segment(std::string_view segment);
// One query key or value ("x&y=1" -> "x%26y%3D1").
std::string encode_query_value(std::string_view value);

// `base` followed by `path` with exactly one "/" between them ("http://h:1/" + "/api" -> "http://h:1/api").
// An empty path gives the base without its trailing slashes.
std::string join_url(std::string_view base, std::string_view path);

struct UrlParts {
  std::string scheme;  // lower case: "http", "https", "ws", "wss"
  std::string host;    // as written, lower case; an IPv6 address without its brackets
  int port = 0;        // as written, else the scheme's default (80 for http and ws, 443 for https and wss)
  std::string target;  // the path with its query, "/" when the URL has none; never the fragment
};

// Only the four schemes above are accepted; user info ("user@"), an empty host or a port outside 1-65535 is
// an error.
Result<UrlParts> parse_url(std::string_view url);

// The WebSocket URL for an HTTP one: "http://" becomes "ws://" and "https://" "wss://", the rest is kept.
// Anything that is not http(s) is an error.
Result<std::string> websocket_url(std::string_view http_url);

}  // namespace qv::net

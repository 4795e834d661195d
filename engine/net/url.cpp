/*
 * Builds and takes apart URLs as plain text, keeping no state between calls. parse_url cuts from
 * the outside in: scheme, fragment, target, then host and port from what is left. Input it cannot
 * accept comes back as an error in the Result. Percent escapes already in a URL are left as they
 * are.
 */
#include "engine/net/url.h"

#include <charconv>

namespace qv::net {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned for the shift to give an index from 0 to 15: 0xD7 gives 13 and 7,
  // written "%D7".
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// Changes ASCII letters alone, whatever the locale, and leaves other bytes as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  return percent_encode(segment);
}

std::string encode_query_value(std::string_view value) {
  return percent_encode(value);
}

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  // A path of nothing but slashes ends up empty here and so adds no slash; trailing slashes of a
  // longer path are kept.
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  std::string out(base);
  if (!path.empty()) {
    out += '/';
    out += path;
  }
  return out;
}

Result<UrlParts> parse_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail("the URL has no scheme");
  UrlParts parts;
  parts.scheme = lower(url.substr(0, sep));
  int default_port = 0;
  if (parts.scheme == "http" || parts.scheme == "ws") {
    default_port = 80;
  } else if (parts.scheme == "https" || parts.scheme == "wss") {
    default_port = 443;
  } else {
    return fail("the URL's scheme is not http, https, ws or wss");
  }

  std::string_view rest = url.substr(sep + 3);
  // The fragment goes first, because it may hold a "/" or "?": "h#a/b" would otherwise split into
  // "h#a" and "/b".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto target_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, target_at);
  if (target_at == std::string_view::npos) {
    parts.target = "/";
  } else {
    parts.target = std::string(rest.substr(target_at));
    if (parts.target.front() == '?') parts.target.insert(0, "/");
  }
  // Looks at the authority alone, so an "@" in the path or query is accepted.
  if (authority.find('@') != std::string_view::npos) return fail("the URL carries user info");

  std::string_view host = authority;
  std::string_view port_text;
  // Brackets are handled before the search for a port colon, since the address has colons of its
  // own: "[::1]:81" gives "::1" and "81".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("the URL's IPv6 host is not closed");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("the URL has text after its IPv6 host");
      port_text = after.substr(1);
      if (port_text.empty()) return fail("the URL's port is empty");
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
    // Later on an empty port_text means that no port was written, so "h:" has to be refused here
    // or it would get the default.
    if (port_text.empty()) return fail("the URL's port is empty");
  }
  if (host.empty()) return fail("the URL has no host");
  parts.host = lower(host);

  parts.port = default_port;
  if (!port_text.empty()) {
    int port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character it cannot use, so "8x" parses as 8 and is caught by
    // the end check.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535)
      return fail("the URL's port is not a number from 1 to 65535");
    parts.port = port;
  }
  return parts;
}

Result<std::string> websocket_url(std::string_view http_url) {
  const std::string head = lower(http_url.substr(0, 8));
  if (head.starts_with("https://")) return "wss://" + std::string(http_url.substr(8));
  if (head.starts_with("http://")) return "ws://" + std::string(http_url.substr(7));
  return fail("not an http:// or https:// URL");
}

}  // namespace qv::net

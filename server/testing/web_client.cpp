#include "server/testing/web_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <strings.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/net/url.h"
#include "server/testing/app_client.h"

namespace qavrin::server::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void set_receive_limit(asio::ip::tcp::socket& socket) {
  timeval limit{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace

std::string WebReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return "";
}

std::vector<std::string> WebReply::set_cookies() const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers) {
    // A reply may repeat this field, once for each cookie, so header(), which stops at the first
    // match, would lose the others.
    if (same_name(key, "Set-Cookie")) out.push_back(value);
  }
  return out;
}

// Builds an HTTP/1.1 request, writes it and reads one whole reply before the socket closes.
// Failures do not reach the caller as exceptions: they end as status 0, so a test checks the
// status before the rest.
WebReply web_request(int port, std::string_view method, std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  WebReply out;
  try {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    set_receive_limit(socket);
    http::request<http::string_body> req{http::string_to_verb(method), std::string(target), 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // set() replaces a field of the same name, so a caller's Host wins over the one above, and of
    // two equal names in `headers` the last one is sent.
    for (const auto& [key, value] : headers)
      req.set(key, value);
    req.set(http::field::connection, "close");
    req.body() = std::string(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A body above 8 MiB makes the read throw, and so gives status 0.
    parser.body_limit(8u << 20);
    http::read(socket, buffer, parser);
    auto res = parser.release();
    out.status = static_cast<int>(res.result_int());
    for (const auto& f : res)
      out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    out.body = std::move(res.body());
  } catch (const std::exception&) {
    out.status = 0;
  }
  return out;
}

// Joins the fields in the order given, for example {"a", "1"} and {"b", ""} to "a=1&b=". Each
// field adds at least its "=", so an empty `out` means the first field.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += qv::net::encode_query_value(key) + "=" + qv::net::encode_query_value(value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> Browser::_cookie_header() const {
  std::string line;
  for (const auto& [name, value] : _cookies) {
    if (!line.empty()) line += "; ";
    line += name + "=" + value;
  }
  // With no cookies stored the request carries no Cookie field at all, rather than an empty one.
  if (line.empty()) return {};
  return {{"Cookie", line}};
}

// Takes over what a reply changes in the session: its cookies, then the form token in its body.
void Browser::_take(const WebReply& reply) {
  for (const std::string& line : reply.set_cookies()) {
    const auto eq = line.find('=');
    const auto semi = line.find(';');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    // For "sid=abc; Path=/" the "=" is at 3 and the ";" at 7, so the value is the 3 characters
    // from 4, "abc"; the attributes are not kept.
    std::string value = line.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
    // This is how a server deletes a cookie; storing the value instead would keep sending the name
    // back.
    if (line.find("Max-Age=0") != std::string::npos) {
      _cookies.erase(name);
    } else {
      _cookies[std::move(name)] = std::move(value);
    }
  }
  const std::string mark = "name=\"csrf\" value=\"";
  // A reply without the field, such as a redirect, leaves the earlier token in place. The mark
  // must match to the letter, so a page that orders the attributes differently gives no token.
  if (const auto at = reply.body.find(mark); at != std::string::npos) {
    const auto start = at + mark.size();
    _csrf = reply.body.substr(start, reply.body.find('"', start) - start);
  }
}

WebReply Browser::get(std::string_view target) {
  WebReply reply = web_request(_port, "GET", target, _cookie_header());
  _take(reply);
  return reply;
}

WebReply Browser::post(std::string_view target, std::vector<std::pair<std::string, std::string>> fields) {
  // A test that passes its own "csrf", even a wrong or empty one, has it sent unchanged.
  const bool has_csrf = std::ranges::any_of(fields, [](const auto& f) { return f.first == "csrf"; });
  if (!has_csrf) fields.emplace_back("csrf", _csrf);
  return post_raw(target, form_body(fields), {{"Origin", origin()}});
}

WebReply Browser::post_raw(std::string_view target, std::string body,
                           std::vector<std::pair<std::string, std::string>> headers) {
  // These go in after the caller's headers, and the last of a name wins in web_request, so a
  // Content-Type from the caller is replaced, and so is a Cookie once the browser holds any.
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  for (auto& h : _cookie_header())
    headers.push_back(std::move(h));
  WebReply reply = web_request(_port, "POST", target, headers, body);
  _take(reply);
  return reply;
}

std::string Browser::cookie(std::string_view name) const {
  auto it = _cookies.find(std::string(name));
  return it == _cookies.end() ? "" : it->second;
}

qv::Result<KidLogin> open_kid_account(int port, std::string_view name, std::string_view password) {
  const AppClient app(port);
  const auto guest = app.make_guest();
  if (!guest) return qv::fail("the hub made no guest identity");
  const qv::Json opened = app.post("/api/kid/open", {{"pid", guest->id},
                                                     {"tok", guest->tok},
                                                     {"name", name},
                                                     {"pw", password},
                                                     {"dv", qv::io::random_hex(32)}});
  // An answer without "ok" counts as a refusal too. On success the login is the same id and token
  // that the guest was given.
  if (opened.value("ok", false) != true) return qv::fail("the opening answered " + qv::io::dump_json(opened));
  return KidLogin{guest->id, guest->tok};
}

}  // namespace qavrin::server::testing

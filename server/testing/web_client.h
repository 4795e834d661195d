// For tests of the server over HTTP: one request at a time to 127.0.0.1, a browser that keeps its cookies
// and says where its forms come from, and a kid account made the way the app makes one (a guest identity
// from the family hub, then the account opening; see AppClient).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::server::testing {

struct WebReply {
  int status = 0;  // 0: no reply
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or "".
  std::string header(std::string_view name) const;
  // Every "Set-Cookie" line.
  std::vector<std::string> set_cookies() const;
};

// One request on a fresh connection (Host "127.0.0.1:<port>" unless `headers` has one); a reply within 10 s.
WebReply web_request(int port, std::string_view method, std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers = {},
                     std::string_view body = {});

// A browser on the site: keeps the cookies it is given, sends its forms with this site as their Origin, and
// reads the form token of the last page it got.
class Browser {
 public:
  explicit Browser(int port) : _port(port) {}

  WebReply get(std::string_view target);
  // A form (application/x-www-form-urlencoded) with the last page's token added as "csrf" unless `fields`
  // has one. The reply is not followed: a 303 stays a 303.
  WebReply post(std::string_view target, std::vector<std::pair<std::string, std::string>> fields);
  // A POST of these exact bytes and extra headers (no Origin of its own unless given).
  WebReply post_raw(std::string_view target, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers);

  // The value of the "csrf" field of the last page got, or "".
  const std::string& csrf() const { return _csrf; }
  std::string cookie(std::string_view name) const;
  void set_cookie(std::string name, std::string value) { _cookies[std::move(name)] = std::move(value); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(_port); }

 private:
  std::vector<std::pair<std::string, std::string>> _cookie_header() const;
  void _take(const WebReply& reply);

  int _port;
  std::map<std::string, std::string> _cookies;
  std::string _csrf;
};

// The form body of these fields, each percent-encoded.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

struct KidLogin {
  std::string pid;
  std::string tok;
};

// A guest identity from the family hub's one-shot creation, then "/api/kid/open" with `name` and `password`.
qv::Result<KidLogin> open_kid_account(int port, std::string_view name, std::string_view password);

}  // namespace qavrin::server::testing

#include "shell/net.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "engine/net/http_client.h"
#include "shell/config.h"
#include "shell/session.h"

namespace qavrin {
namespace {

constexpr double CALL_JSON_TIMEOUT_S = 15.0;

std::vector<qv::net::HttpHeader> app_headers() {
  return {{"Origin", std::string(Config::ORIGIN)}, {"X-Qavrin-App", std::to_string(Config::APK_VERSION)}};
}

}  // namespace

Net::Net() : qv::Node("Net") {}

Net::~Net() = default;

void Net::set_services(const Services& services) {
  _session = services.session;
}

Session* Net::session() const {
  return _session.get();
}

qv::net::HttpClient& Net::client() {
  if (!_client)
    _client =
        tree() ? std::make_unique<qv::net::HttpClient>(*tree()) : std::make_unique<qv::net::HttpClient>();
  return *_client;
}

bool Net::asks_approval(const std::string& url, Approval approval) const {
  if (approval != Approval::Ask || !url.starts_with(Config::app_url())) return false;
  Session* s = _session.get();
  return s && s->has_dist();
}

qv::Task<qv::Json> Net::call_json(std::string path, qv::Json body, std::string method) {
  qv::net::HttpRequest req(Config::base() + path);
  req.method = method;
  req.headers = app_headers();
  req.timeout_s = CALL_JSON_TIMEOUT_S;
  req.max_body_bytes = JSON_CAP;
  if (method == "POST") req.set_json_body(body);
  qv::net::HttpResponse resp = co_await client().send(std::move(req));
  if (!resp.is_ok()) {
    _last_error =
        fmt::format("{}:{}", resp.error == qv::net::HttpError::Start ? "request" : "result", resp.code);
    co_return qv::Json{{"ok", false}, {"error", "net"}, {"status", 0}};
  }
  auto parsed = qv::io::parse_json(resp.body);
  qv::Json result;
  if (parsed && parsed->is_object()) {
    result = std::move(*parsed);
  } else {
    result = qv::Json{{"ok", false}, {"error", "server"}};
  }
  result["status"] = resp.status;
  co_return result;
}

qv::Task<Net::Bytes> Net::get_bytes(std::string url, Approval approval, double timeout_s) {
  const bool approved = asks_approval(url, approval);
  qv::net::HttpRequest req(url);
  req.headers = app_headers();
  if (approved) {
    req.headers.push_back({"X-Kid-Pid", _session->dist_pid()});
    req.headers.push_back({"X-Kid-Tok", _session->dist_tok()});
  }
  req.timeout_s = timeout_s;
  req.max_body_bytes = BYTES_CAP;
  qv::net::HttpResponse resp = co_await client().send(std::move(req));
  if (!resp.is_ok()) co_return Bytes{};
  // A 200 to an approved request while signed in makes the account the device's approval.
  if (approved && resp.status == 200) {
    if (Session* s = _session.get()) s->dist_ok();
  }
  co_return Bytes{resp.status, std::move(resp.body)};
}

qv::Task<int> Net::download(std::string url, std::string path, Approval approval, double timeout_s) {
  qv::net::HttpRequest req(url);
  req.headers = app_headers();
  if (asks_approval(url, approval)) {
    req.headers.push_back({"X-Kid-Pid", _session->dist_pid()});
    req.headers.push_back({"X-Kid-Tok", _session->dist_tok()});
  }
  req.timeout_s = timeout_s;
  req.max_body_bytes = DOWNLOAD_CAP;
  req.download_path = path;
  qv::net::HttpResponse resp = co_await client().send(std::move(req));
  co_return resp.is_ok() ? resp.status : 0;
}

}  // namespace qavrin

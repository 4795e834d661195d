#include "engine/net/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>

#include "engine/core/scene_tree.h"
#include "engine/os/env.h"

namespace qv::net {

namespace {

constexpr std::size_t MAX_REPLY_HEADERS = 200;
constexpr long DOWNLOAD_BUFFER_BYTES = 256 * 1024;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* as_multi(void* p) {
  return static_cast<CURLM*>(p);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_valid_header(const HttpHeader& h) {
  if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), is_token_char)) return false;
  return h.value.find_first_of("\r\n", 0) == std::string::npos && h.value.find('\0') == std::string::npos;
}

bool is_valid_method(std::string_view method) {
  return !method.empty() &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool sends_body(const HttpRequest& r) {
  return !r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
}

bool has_header(const HttpRequest& r, std::string_view name) {
  return std::any_of(r.headers.begin(), r.headers.end(),
                     [&](const HttpHeader& h) { return equals_nocase(h.name, name); });
}

HttpError error_of(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpError::Start;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::TooLarge;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpError::Decode;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpError::Tls;
    default:
      return HttpError::Transport;
  }
}

}  // namespace

std::string_view error_word(HttpError error) {
  switch (error) {
    case HttpError::None:
      return "";
    case HttpError::Start:
      return "start";
    case HttpError::Connect:
      return "connect";
    case HttpError::Timeout:
      return "timeout";
    case HttpError::TooLarge:
      return "too_large";
    case HttpError::Decode:
      return "decode";
    case HttpError::Tls:
      return "tls";
    case HttpError::File:
      return "file";
    case HttpError::Transport:
      return "transport";
  }
  return "transport";
}

void HttpRequest::set_json_body(const Json& json) {
  body = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  headers.push_back({"Content-Type", "application/json"});
}

std::string_view HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_nocase(h.name, name)) return h.value;
  }
  return {};
}

struct HttpTransfer {
  HttpCall* call = nullptr;  // null once the call no longer waits
  Resumable waiter;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;
  std::size_t cap = 0;
  std::size_t received = 0;
  bool too_large = false;
  std::FILE* file = nullptr;
  std::filesystem::path temp_path;
  std::filesystem::path final_path;
  bool file_failed = false;
  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~HttpTransfer() {
    if (file) {
      std::fclose(file);
      std::error_code ec;
      std::filesystem::remove(temp_path, ec);
    }
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

namespace {

using Transfer = HttpTransfer;

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  if (len > t.cap - t.received) {
    t.too_large = true;
    return len == 0 ? 1 : 0;  // anything but len stops the transfer
  }
  t.received += len;
  if (t.file) {
    if (std::fwrite(data, 1, len, t.file) != len) {
      t.file_failed = true;
      return len == 0 ? 1 : 0;
    }
  } else {
    t.response.body.append(data, len);
  }
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();  // a new reply (after an interim 1xx) starts over
    return len;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || t.response.headers.size() >= MAX_REPLY_HEADERS)
    return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  t.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return len;
}

HttpResponse failure(HttpError error, std::string message, int code = 0) {
  HttpResponse r;
  r.error = error;
  r.message = std::move(message);
  r.code = code;
  return r;
}

}  // namespace

// ---- HttpCall

HttpCall::HttpCall(HttpClient& client, HttpRequest request)
    : _client(&client), _request(std::move(request)) {}

HttpCall::~HttpCall() {
  if (!_transfer) return;
  if (HttpClient* client = _client.get()) client->abort(*_transfer);
  _transfer = nullptr;
}

bool HttpCall::start(Resumable waiter) {
  HttpClient* client = _client.get();
  if (!client) {
    _response = failure(HttpError::Start, "the HTTP client is gone");
    return false;
  }
  return client->start(*this, waiter);
}

// ---- HttpClient

HttpClient::HttpClient() {
  init_curl_once();
  _multi = curl_multi_init();
}

HttpClient::HttpClient(SceneTree& tree) : HttpClient() {
  tree.frame_started.connect(*this, [this](double) { poll(); });
}

HttpClient::~HttpClient() {
  // NOTE: coroutines cancelled below may free frames that hold HttpCalls; expiring first makes those calls
  // see the client as gone instead of calling back into it.
  expire();
  auto transfers = std::move(_transfers);
  _transfers.clear();
  std::vector<Resumable> waiters;
  waiters.reserve(transfers.size());
  for (auto& t : transfers) {
    if (t->call) t->call->_transfer = nullptr;
    waiters.push_back(t->waiter);
    curl_multi_remove_handle(as_multi(_multi), t->easy);
  }
  transfers.clear();
  curl_multi_cleanup(as_multi(_multi));
  for (auto& w : waiters)
    cancel(w);
}

bool HttpClient::start(HttpCall& call, Resumable waiter) {
  HttpRequest& req = call._request;
  auto refuse = [&](HttpError error, std::string message) {
    call._response = failure(error, std::move(message));
    return false;
  };
  if (!starts_with_nocase(req.url, "http://") && !starts_with_nocase(req.url, "https://"))
    return refuse(HttpError::Start, "the URL is not http:// or https://");
  if (!is_valid_method(req.method)) return refuse(HttpError::Start, "the method is not upper-case letters");
  if (!(req.timeout_s > 0) || !std::isfinite(req.timeout_s))
    return refuse(HttpError::Start, "the time-out must be a positive number of seconds");
  if (!std::all_of(req.headers.begin(), req.headers.end(), is_valid_header))
    return refuse(HttpError::Start, "a header name or value is malformed");

  auto t = std::make_unique<Transfer>();
  t->call = &call;
  t->waiter = waiter;
  t->cap = req.max_body_bytes;
  t->easy = curl_easy_init();
  if (!t->easy) return refuse(HttpError::Start, "the transport could not make a request");

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max(1.0, std::ceil(req.timeout_s * 1000.0))));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // NOTE: curl's decoder hands us the inflated bytes piece by piece, so the cap in on_body bounds memory even
  // for a reply that inflates a thousandfold.
  if (req.gzip == Gzip::Yes) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");

  const bool https = starts_with_nocase(req.url, "https://");
  const std::string proxy = https ? os::env("QV_HTTPS_PROXY").value_or("") : std::string();
  // An empty proxy also keeps curl from reading the usual proxy variables of the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  if (auto ca = os::env("QV_CA_BUNDLE"); ca && !ca->empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca->c_str());

  for (const auto& h : req.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  if (sends_body(req)) {
    t->request_body = std::move(req.body);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // No "Expect: 100-continue" round trip, and no form type made up for a body whose type was not given.
    t->header_list = curl_slist_append(t->header_list, "Expect:");
    if (!has_header(req, "Content-Type")) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
  } else if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (t->header_list) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  if (curl_easy_setopt(e, CURLOPT_URL, req.url.c_str()) != CURLE_OK)
    return refuse(HttpError::Start, "the URL is malformed");

  if (!req.download_path.empty()) {
    t->final_path = req.download_path;
    t->temp_path = req.download_path;
    t->temp_path += ".part";
    t->file = std::fopen(t->temp_path.c_str(), "wb");
    if (!t->file) return refuse(HttpError::File, "cannot create " + t->temp_path.filename().string());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, DOWNLOAD_BUFFER_BYTES);
  }

  if (CURLMcode mc = curl_multi_add_handle(as_multi(_multi), e); mc != CURLM_OK) {
    call._response = failure(HttpError::Start, curl_multi_strerror(mc), static_cast<int>(mc));
    return false;
  }
  call._transfer = t.get();
  _transfers.push_back(std::move(t));
  return true;
}

void HttpClient::finish(Transfer& t, int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  HttpResponse& r = t.response;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.error = error_of(code);
  r.code = curl_code;
  if (code == CURLE_WRITE_ERROR && t.too_large) r.error = HttpError::TooLarge;
  if (code == CURLE_WRITE_ERROR && t.file_failed) r.error = HttpError::File;
  if (r.error == HttpError::TooLarge) {
    r.message = "the reply body is larger than " + std::to_string(t.cap) + " bytes";
  } else if (r.error == HttpError::File) {
    r.message = "cannot write " + t.temp_path.filename().string();
  } else if (r.error != HttpError::None) {
    r.message = t.error_buffer[0] ? std::string(t.error_buffer) : std::string(curl_easy_strerror(code));
  }

  if (t.file) {
    const bool keep = r.error == HttpError::None && r.status >= 200 && r.status < 300;
    bool written = std::fflush(t.file) == 0 && (!keep || ::fsync(fileno(t.file)) == 0);
    written = std::fclose(t.file) == 0 && written;
    t.file = nullptr;
    std::error_code ec;
    if (keep && written) std::filesystem::rename(t.temp_path, t.final_path, ec);
    if (!keep || !written || ec) {
      std::filesystem::remove(t.temp_path, ec);
      if (keep) {
        r.error = HttpError::File;
        r.message = "cannot write " + t.final_path.filename().string();
      }
    }
  }
  if (r.error != HttpError::None) {
    r.status = 0;
    r.body.clear();
  }
}

void HttpClient::drop(Transfer& transfer) {
  curl_multi_remove_handle(as_multi(_multi), transfer.easy);
  auto it =
      std::find_if(_transfers.begin(), _transfers.end(), [&](const auto& p) { return p.get() == &transfer; });
  if (it != _transfers.end()) _transfers.erase(it);
}

void HttpClient::abort(Transfer& transfer) {
  transfer.call = nullptr;
  drop(transfer);
}

void HttpClient::stop_orphans() {
  for (std::size_t i = 0; i < _transfers.size(); ++i) {
    Transfer& t = *_transfers[i];
    if (t.waiter.promise->can_resume()) continue;
    const Resumable waiter = t.waiter;
    if (t.call) t.call->_transfer = nullptr;
    abort(t);
    // Cancelling frees the coroutine's frame, whose destructors may stop other transfers or free this client.
    auto alive = liveness();
    cancel(waiter);
    if (alive.expired()) return;
    i = static_cast<std::size_t>(-1);  // start over: the list may have changed
  }
}

void HttpClient::poll() {
  if (_transfers.empty()) return;
  auto alive = liveness();
  stop_orphans();
  if (alive.expired() || _transfers.empty()) return;
  int running = 0;
  curl_multi_perform(as_multi(_multi), &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(as_multi(_multi), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    const int code = static_cast<int>(msg->data.result);
    finish(*t, code);
    HttpCall* call = t->call;
    const Resumable waiter = t->waiter;
    if (call) {
      call->_response = std::move(t->response);
      call->_transfer = nullptr;
    }
    drop(*t);
    // NOTE: the resumed coroutine may send new requests, stop others or free this client.
    if (call) resume(waiter);
    if (alive.expired()) return;
  }
}

void HttpClient::wait(std::chrono::milliseconds limit) {
  if (_transfers.empty()) return;
  curl_multi_poll(as_multi(_multi), nullptr, 0, static_cast<int>(limit.count()), nullptr);
}

}  // namespace qv::net

/*
 * Runs HTTP transfers on one curl multi handle and hands each reply to the coroutine awaiting it.
 * Awaiting a call leads to start(), which sets up a transfer and adds it to the multi handle;
 * poll() moves the transfers on and takes each ended one through finish(), drop() and the resume
 * of its waiter. The client owns the transfers, while a call and its transfer merely point at each
 * other, so the link is cut before either goes away. Resuming or cancelling a coroutine can free
 * the client, hence the liveness checks.
 */
#include "engine/net/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "engine/core/scene_tree.h"
#include "engine/net/curl_transfer.h"
#include "engine/os/env.h"

namespace qv::net {

namespace {

constexpr long DOWNLOAD_BUFFER_BYTES = 256 * 1024;

CURLM* as_multi(void* p) {
  return static_cast<CURLM*>(p);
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
  // Reached just for a value outside the enum; with no default in the switch, the compiler can
  // warn about a new enumerator.
  return "transport";
}

void HttpRequest::set_json_body(const Json& json) {
  // Invalid UTF-8 becomes the replacement character, where the default handler would throw.
  body = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  headers.push_back({"Content-Type", "application/json"});
}

// The first match wins. The view points into this response, and an empty one means either a
// missing header or an empty value.
std::string_view HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_nocase(h.name, name)) return h.value;
  }
  return {};
}

struct HttpTransfer : CurlTransfer {
  HttpCall* call = nullptr;  // null once the call no longer waits
  Resumable waiter;
  std::FILE* file = nullptr;
  std::filesystem::path temp_path;
  std::filesystem::path final_path;
  bool file_failed = false;

  ~HttpTransfer() override {
    // finish() clears file, so one still open here belongs to a transfer that was refused or
    // stopped, and its partial download is removed.
    if (file) {
      std::fclose(file);
      std::error_code ec;
      std::filesystem::remove(temp_path, ec);
    }
  }

  bool store(const char* data, std::size_t len) override {
    if (!file) return CurlTransfer::store(data, len);
    if (std::fwrite(data, 1, len, file) == len) return true;
    file_failed = true;
    return false;
  }
};

// ---- HttpCall

HttpCall::HttpCall(HttpClient& client, HttpRequest request)
    : HttpAwaitable(std::move(request)), _client(&client) {}

HttpCall::~HttpCall() {
  // poll() clears the pointer before it resumes the coroutine, so a call that got its reply stops
  // nothing.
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
  // libcurl wants this order: handles taken off the multi handle, then cleaned up along with their
  // transfers, then the multi handle itself.
  transfers.clear();
  curl_multi_cleanup(as_multi(_multi));
  // Cancelled last, from a local list, because the freed frames may run any destructor and no
  // member is needed any more.
  for (auto& w : waiters)
    cancel(w);
}

bool HttpClient::start(HttpCall& call, Resumable waiter) {
  HttpRequest& req = call._request;
  auto refuse = [&](HttpError error, std::string message) {
    call._response = failure(error, std::move(message));
    return false;
  };
  if (auto refusal = check_request(req)) return refuse(HttpError::Start, std::move(refusal->message));

  auto t = std::make_unique<Transfer>();
  t->call = &call;
  t->waiter = waiter;
  t->cap = req.max_body_bytes;
  if (!t->open()) return refuse(HttpError::Start, "the transport could not make a request");

  CURL* e = t->easy;
  // Rounded up and at least 1 ms, because curl takes 0 as no limit: 0.0004 s gives 1 and 1.2345 s
  // gives 1235.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max(1.0, std::ceil(req.timeout_s * 1000.0))));
  const bool https = starts_with_nocase(req.url, "https://");
  // curl copies string options such as this one, so the locals need not outlive the call.
  const std::string proxy = https ? os::env("QV_HTTPS_PROXY").value_or("") : std::string();
  // An empty proxy also keeps curl from reading the usual proxy variables of the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  if (auto ca = os::env("QV_CA_BUNDLE"); ca && !ca->empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca->c_str());
  t->set_request(req);
  if (curl_easy_setopt(e, CURLOPT_URL, req.url.c_str()) != CURLE_OK)
    return refuse(HttpError::Start, "the URL is malformed");

  if (!req.download_path.empty()) {
    t->final_path = req.download_path;
    // The temporary file sits beside the target, so the rename in finish() stays on one file
    // system and a failed download leaves an existing target untouched.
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
  // Linked only once curl has accepted the handle. On the earlier returns t is destroyed, and the
  // call must not point at it.
  call._transfer = t.get();
  _transfers.push_back(std::move(t));
  // On its way now rather than at the next poll: the reply comes in while the rest of this frame runs and the
  // next one is waited for, so a quick server answers a frame sooner. What ends here is collected by poll().
  int running = 0;
  curl_multi_perform(as_multi(_multi), &running);
  return true;
}

void HttpClient::finish(Transfer& t, int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  HttpResponse& r = t.response;
  t.read_result(code);
  if (code == CURLE_WRITE_ERROR && t.file_failed) {
    r.error = HttpError::File;
    r.message = "cannot write " + t.temp_path.filename().string();
  }

  if (t.file) {
    // A 404 is no transfer error, but its body is not the wanted file: the temporary file goes and
    // the status still reaches the caller.
    const bool keep = r.error == HttpError::None && r.status >= 200 && r.status < 300;
    // Synced before the rename, so that a crash does not leave the final name on a file whose data
    // never reached the disk.
    bool written = std::fflush(t.file) == 0 && (!keep || ::fsync(fileno(t.file)) == 0);
    // fclose stands first so that the file is closed even when the flush failed.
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
  // Comes after the file handling, which can still turn a good reply into a File error.
  t.clear_failed_reply();
}

void HttpClient::drop(Transfer& transfer) {
  // Must precede the erase, which destroys the transfer and its easy handle; the reference is dead
  // afterwards.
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
    // Copied because abort() destroys t. The call's pointer is cleared as well, so its destructor
    // finds nothing to stop when cancel() frees the frame.
    const Resumable waiter = t.waiter;
    if (t.call) t.call->_transfer = nullptr;
    abort(t);
    // Cancelling frees the coroutine's frame, whose destructors may stop other transfers or free this client.
    auto alive = liveness();
    cancel(waiter);
    if (alive.expired()) return;
    // The loop's ++i wraps this round to 0.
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
    auto* t = static_cast<Transfer*>(CurlTransfer::of(msg->easy_handle));
    // Read before drop(), since msg does not survive the removal of its handle.
    const int code = static_cast<int>(msg->data.result);
    finish(*t, code);
    HttpCall* call = t->call;
    // The reply moves out and the transfer goes before the resume, so the coroutine finds the
    // client consistent, with this transfer no longer counted by in_flight().
    const Resumable waiter = t->waiter;
    if (call) {
      call->_response = std::move(t->response);
      call->_transfer = nullptr;
    }
    drop(*t);
    // NOTE: the resumed coroutine may send new requests, stop others or free this client.
    if (call) resume(waiter);
    // The loop condition would read _multi from a freed client.
    if (alive.expired()) return;
  }
}

void HttpClient::wait(std::chrono::milliseconds limit) {
  if (_transfers.empty()) return;
  // This just waits for activity; a loop must still call poll() to collect replies and resume
  // coroutines.
  curl_multi_poll(as_multi(_multi), nullptr, 0, static_cast<int>(limit.count()), nullptr);
}

}  // namespace qv::net

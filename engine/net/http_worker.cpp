#include "engine/net/http_worker.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/core/scene_tree.h"

namespace qv::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t MAX_REPLY_HEADERS = 200;
// How long the thread sleeps in the transport when nothing happens; a new request or a cancel wakes it.
constexpr int IDLE_WAIT_MS = 250;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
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

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Never from https:// down to plain http:// (nor to any other scheme).
bool may_follow(std::string_view from, std::string_view to) {
  if (starts_with_nocase(to, "https://")) return true;
  return starts_with_nocase(to, "http://") && !starts_with_nocase(from, "https://");
}

// NOTE: the same reading of curl's results as HttpClient's, so both clients report a failure alike.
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

HttpResponse failure(HttpError error, std::string message, int code) {
  HttpResponse r;
  r.error = error;
  r.message = std::move(message);
  r.code = code;
  return r;
}

}  // namespace

bool loads_certificates(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  X509_STORE* store = X509_STORE_new();
  if (!store) return false;
  int loaded = 0;
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file())) {
    loaded = X509_load_cert_crl_file(lookup, path.c_str(), X509_FILETYPE_PEM);
  }
  X509_STORE_free(store);
  return loaded > 0;
}

// One request on its way between the main thread and the transport.
struct WorkerJob {
  std::uint64_t id = 0;
  // Read by the transport when it takes the job; the main thread no longer touches it after submitting.
  HttpRequest request{""};
  // Written by the transport before the job is queued as done; read by the main thread after it is taken.
  HttpResponse response;
  // Set by the main thread; the transport drops the transfer when it sees it.
  std::atomic<bool> cancelled = false;

  // Main thread only.
  Resumable waiter;
  HttpWorkerCall* call = nullptr;  // null once the call no longer waits
  double deadline_s = 0;           // on the tree's real-time clock
};

// The transport side: the curl multi handle, its transfers, and the two queues that cross threads.
struct HttpWorker::Engine {
  struct Transfer {
    std::shared_ptr<WorkerJob> job;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string url;  // of the current hop
    std::string body;
    int hops = 0;
    std::size_t cap = 0;
    std::size_t received = 0;
    bool too_large = false;
    SteadyClock::time_point deadline;
    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
      if (easy) curl_easy_cleanup(easy);
      if (header_list) curl_slist_free_all(header_list);
    }
  };

  explicit Engine(const WorkerSettings& s) : settings(s) {
    init_curl_once();
    multi = curl_multi_init();
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (thread.joinable()) {
      curl_multi_wakeup(multi);
      thread.join();
    }
    for (auto& t : transfers)
      curl_multi_remove_handle(multi, t->easy);
    transfers.clear();
    curl_multi_cleanup(multi);
  }

  // ---- main thread

  void submit(std::shared_ptr<WorkerJob> job, Threading threading) {
    {
      std::lock_guard lock(mutex);
      inbox.push_back(std::move(job));
    }
    if (threading == Threading::Worker) {
      if (!thread.joinable()) thread = std::thread([this] { run(); });
      curl_multi_wakeup(multi);
    }
  }

  void cancel(WorkerJob& job) {
    job.cancelled = true;
    if (thread.joinable()) curl_multi_wakeup(multi);
  }

  std::vector<std::shared_ptr<WorkerJob>> take_done() {
    std::lock_guard lock(mutex);
    return std::exchange(done, {});
  }

  // ---- transport side (the thread, or the main thread when Inline)

  void run() {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      pump(IDLE_WAIT_MS);
    }
  }

  // One round: takes new requests, drops cancelled ones, moves every transfer on, queues the finished ones,
  // then waits up to wait_ms for the network (0: not at all).
  void pump(int wait_ms) {
    std::vector<std::shared_ptr<WorkerJob>> fresh;
    {
      std::lock_guard lock(mutex);
      fresh.swap(inbox);
    }
    std::vector<std::shared_ptr<WorkerJob>> finished;
    for (auto& job : fresh) {
      if (job->cancelled) continue;
      if (!begin(job)) finished.push_back(job);
    }
    std::erase_if(transfers, [&](const std::unique_ptr<Transfer>& t) {
      if (!t->job->cancelled) return false;
      curl_multi_remove_handle(multi, t->easy);
      return true;
    });
    if (!transfers.empty()) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        curl_multi_remove_handle(multi, t->easy);
        if (follow(*t, msg->data.result)) continue;
        finish(*t, msg->data.result);
        t->job->response = std::move(t->response);
        finished.push_back(t->job);
        std::erase_if(transfers, [&](const std::unique_ptr<Transfer>& p) { return p.get() == t; });
      }
    }
    if (!finished.empty()) {
      std::lock_guard lock(mutex);
      for (auto& job : finished)
        done.push_back(std::move(job));
    }
    if (wait_ms > 0) curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }

  // Makes the transfer of a new job; false (the job done, with the failure as its response) when it cannot
  // start.
  bool begin(const std::shared_ptr<WorkerJob>& job) {
    HttpRequest& req = job->request;
    auto refuse = [&](std::string message, CURLcode code = CURLE_URL_MALFORMAT) {
      job->response = failure(HttpError::Start, std::move(message), static_cast<int>(code));
      return false;
    };
    if (!starts_with_nocase(req.url, "http://") && !starts_with_nocase(req.url, "https://"))
      return refuse("the URL is not http:// or https://", CURLE_UNSUPPORTED_PROTOCOL);
    if (!is_valid_method(req.method)) return refuse("the method is not upper-case letters");
    if (!(req.timeout_s > 0) || !std::isfinite(req.timeout_s))
      return refuse("the time-out must be a positive number of seconds");
    if (!std::all_of(req.headers.begin(), req.headers.end(), is_valid_header))
      return refuse("a header name or value is malformed");
    if (!req.download_path.empty()) return refuse("downloads to a file are not offered here");

    auto t = std::make_unique<Transfer>();
    t->job = job;
    t->url = req.url;
    t->body = std::move(req.body);
    t->cap = req.max_body_bytes;
    t->deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(req.timeout_s));
    t->easy = curl_easy_init();
    if (!t->easy) return refuse("the transport could not make a request", CURLE_FAILED_INIT);

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    // A declared length past the cap stops before any body arrives; the write callback catches the rest.
    curl_easy_setopt(
        e, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::size_t>(t->cap, std::numeric_limits<curl_off_t>::max())));
    if (req.gzip == Gzip::Yes) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");

    // An empty proxy and an empty no-proxy list keep curl from reading the proxy variables of the
    // environment.
    const std::string proxy = settings.proxy_host.empty() ? std::string()
                                                          : "http://" + settings.proxy_host + ":" +
                                                                std::to_string(settings.proxy_port);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (!settings.ca_bundle.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_bundle.c_str());
      // NOTE: without this the system's certificate folder would still be trusted beside the bundle.
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }

    for (const auto& h : req.headers) {
      // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      t->header_list = curl_slist_append(t->header_list, line.c_str());
    }
    const bool sends_body =
        !t->body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (sends_body) {
      t->header_list = curl_slist_append(t->header_list, "Expect:");
      if (std::none_of(req.headers.begin(), req.headers.end(),
                       [](const HttpHeader& h) { return starts_with_nocase(h.name, "Content-Type"); }))
        t->header_list = curl_slist_append(t->header_list, "Content-Type:");
    }
    if (t->header_list) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
    set_method(*t, req.method, sends_body);

    if (!arm(*t)) {
      job->response = std::move(t->response);
      return false;
    }
    transfers.push_back(std::move(t));
    return true;
  }

  static void set_method(Transfer& t, const std::string& method, bool sends_body) {
    CURL* e = t.easy;
    if (sends_body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    } else if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  // Starts the current hop with what is left of the time limit; false with the failure in t.response.
  bool arm(Transfer& t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - SteadyClock::now());
    if (left.count() <= 0) {
      t.response = failure(HttpError::Timeout, "the time limit passed", CURLE_OPERATION_TIMEDOUT);
      return false;
    }
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str()) != CURLE_OK) {
      t.response = failure(HttpError::Start, "the URL is malformed", CURLE_URL_MALFORMAT);
      return false;
    }
    if (CURLMcode mc = curl_multi_add_handle(multi, t.easy); mc != CURLM_OK) {
      t.response = failure(HttpError::Start, curl_multi_strerror(mc), static_cast<int>(mc));
      return false;
    }
    return true;
  }

  // Sends the transfer on to its redirect target when it is one to follow; true when it went on.
  bool follow(Transfer& t, CURLcode code) {
    if (code != CURLE_OK || t.hops >= settings.max_redirects) return false;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect(status) || !location || !*location || !may_follow(t.url, location)) return false;
    t.url = location;
    t.hops++;
    t.response = {};
    t.received = 0;
    t.too_large = false;
    // A 303 asks for a GET of the new place; the others repeat the request as it was.
    if (status == 303) {
      t.body.clear();
      set_method(t, "GET", false);
    }
    // A hop that cannot start leaves its failure in t.response, which finish() keeps.
    return arm(t);
  }

  void finish(Transfer& t, CURLcode code) {
    HttpResponse& r = t.response;
    if (r.error != HttpError::None) return;  // a hop that could not start
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    r.error = error_of(code);
    r.code = static_cast<int>(code);
    if (code == CURLE_WRITE_ERROR && t.too_large) r.error = HttpError::TooLarge;
    if (r.error == HttpError::TooLarge) {
      r.message = "the reply body is larger than " + std::to_string(t.cap) + " bytes";
    } else if (r.error != HttpError::None) {
      r.message = t.error_buffer[0] ? std::string(t.error_buffer) : std::string(curl_easy_strerror(code));
    }
    if (r.error != HttpError::None) {
      r.status = 0;
      r.body.clear();
    }
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    if (t.job->cancelled) return len == 0 ? 1 : 0;
    if (len > t.cap - t.received) {
      t.too_large = true;
      return len == 0 ? 1 : 0;  // anything but len stops the transfer
    }
    t.received += len;
    t.response.body.append(data, len);
    return len;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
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

  WorkerSettings settings;
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards the three below
  std::vector<std::shared_ptr<WorkerJob>> inbox;
  std::vector<std::shared_ptr<WorkerJob>> done;
  bool stopping = false;

  std::vector<std::unique_ptr<Transfer>> transfers;  // transport side only
};

// ---- HttpWorkerCall

HttpWorkerCall::HttpWorkerCall(HttpWorker& worker, HttpRequest request)
    : _worker(&worker), _request(std::move(request)) {}

HttpWorkerCall::~HttpWorkerCall() {
  if (!_job) return;
  if (HttpWorker* worker = _worker.get()) worker->abandon(*_job);
  _job.reset();
}

bool HttpWorkerCall::start(Resumable waiter) {
  HttpWorker* worker = _worker.get();
  if (!worker) {
    _response = failure(HttpError::Start, "the HTTP worker is gone", CURLE_FAILED_INIT);
    return false;
  }
  return worker->start(*this, waiter);
}

// ---- HttpWorker

HttpWorker::HttpWorker(SceneTree& tree, Threading threading, WorkerSettings settings)
    : _tree(&tree), _threading(threading), _settings(std::move(settings)) {
  _engine = std::make_unique<Engine>(_settings);
  tree.frame_started.connect(*this, [this](double) { on_frame(); });
}

HttpWorker::~HttpWorker() {
  // NOTE: coroutines cancelled below may free frames that hold calls; expiring first makes those calls see
  // the worker as gone instead of calling back into it.
  expire();
  auto waiting = std::move(_waiting);
  _waiting.clear();
  for (auto& job : waiting) {
    if (job->call) job->call->_job.reset();
    job->call = nullptr;
  }
  _engine.reset();
  for (auto& job : waiting)
    cancel(job->waiter);
}

bool HttpWorker::start(HttpWorkerCall& call, Resumable waiter) {
  SceneTree* tree = _tree.get();
  if (!tree) {
    call._response = failure(HttpError::Start, "the scene tree is gone", CURLE_FAILED_INIT);
    return false;
  }
  auto job = std::make_shared<WorkerJob>();
  job->id = _next_id++;
  job->deadline_s = tree->real_time() + call._request.timeout_s;
  job->request = std::move(call._request);
  job->waiter = waiter;
  job->call = &call;
  call._job = job;
  _waiting.push_back(job);
  _engine->submit(std::move(job), _threading);
  return true;
}

void HttpWorker::abandon(WorkerJob& job) {
  job.call = nullptr;
  _engine->cancel(job);
  std::erase_if(_waiting, [&](const std::shared_ptr<WorkerJob>& p) { return p.get() == &job; });
}

void HttpWorker::on_frame() {
  if (_waiting.empty()) return;
  auto alive = liveness();
  if (_threading == Threading::Inline) _engine->pump(0);
  hand_back();
  if (alive.expired()) return;
  expire_late();
  if (alive.expired()) return;
  stop_orphans();
}

void HttpWorker::hand_back() {
  auto alive = liveness();
  for (auto& job : _engine->take_done()) {
    auto it = std::find(_waiting.begin(), _waiting.end(), job);
    if (it == _waiting.end()) continue;  // abandoned meanwhile
    _waiting.erase(it);
    HttpWorkerCall* call = job->call;
    if (!call) continue;
    call->_response = std::move(job->response);
    call->_job.reset();
    job->call = nullptr;
    // NOTE: the resumed coroutine may send new requests, abandon others or free this worker.
    resume(job->waiter);
    if (alive.expired()) return;
  }
}

void HttpWorker::expire_late() {
  SceneTree* tree = _tree.get();
  if (!tree) return;
  auto alive = liveness();
  for (;;) {
    const double now = tree->real_time();
    auto it = std::find_if(_waiting.begin(), _waiting.end(),
                           [&](const std::shared_ptr<WorkerJob>& j) { return j->deadline_s <= now; });
    if (it == _waiting.end()) return;
    std::shared_ptr<WorkerJob> job = *it;
    _waiting.erase(it);
    _engine->cancel(*job);
    HttpWorkerCall* call = job->call;
    job->call = nullptr;
    if (!call) continue;
    call->_response = failure(HttpError::Timeout, "no reply within the time limit", CURLE_OPERATION_TIMEDOUT);
    call->_job.reset();
    resume(job->waiter);
    if (alive.expired()) return;
  }
}

void HttpWorker::stop_orphans() {
  auto alive = liveness();
  for (;;) {
    auto it = std::find_if(_waiting.begin(), _waiting.end(), [](const std::shared_ptr<WorkerJob>& j) {
      return !j->waiter.promise->can_resume();
    });
    if (it == _waiting.end()) return;
    std::shared_ptr<WorkerJob> job = *it;
    _waiting.erase(it);
    _engine->cancel(*job);
    if (job->call) job->call->_job.reset();
    job->call = nullptr;
    // Cancelling frees the coroutine's frame, whose destructors may abandon other requests or free this
    // worker.
    cancel(job->waiter);
    if (alive.expired()) return;
  }
}

}  // namespace qv::net

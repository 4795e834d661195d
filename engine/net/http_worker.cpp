#include "engine/net/http_worker.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/core/scene_tree.h"
#include "engine/net/curl_transfer.h"

namespace qv::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the thread sleeps in the transport when nothing happens; a new request or a cancel wakes it.
constexpr int IDLE_WAIT_MS = 250;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Never from https:// down to plain http:// (nor to any other scheme).
bool may_follow(std::string_view from, std::string_view to) {
  if (starts_with_nocase(to, "https://")) return true;
  return starts_with_nocase(to, "http://") && !starts_with_nocase(from, "https://");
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
  struct Transfer : CurlTransfer {
    std::shared_ptr<WorkerJob> job;
    std::string url;  // of the current hop
    int hops = 0;
    SteadyClock::time_point deadline;

    bool is_cancelled() const override { return job->cancelled; }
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
        auto* t = static_cast<Transfer*>(CurlTransfer::of(msg->easy_handle));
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
    if (auto refusal = check_request(req)) return refuse(std::move(refusal->message), refusal->code);
    if (!req.download_path.empty()) return refuse("downloads to a file are not offered here");

    auto t = std::make_unique<Transfer>();
    t->job = job;
    t->url = req.url;
    t->cap = req.max_body_bytes;
    t->deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(req.timeout_s));
    if (!t->open()) return refuse("the transport could not make a request", CURLE_FAILED_INIT);

    CURL* e = t->easy;
    // A declared length past the cap stops before any body arrives; the write callback catches the rest.
    curl_easy_setopt(
        e, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::size_t>(t->cap, std::numeric_limits<curl_off_t>::max())));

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

    t->set_request(req);

    if (!arm(*t)) {
      job->response = std::move(t->response);
      return false;
    }
    transfers.push_back(std::move(t));
    return true;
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
      t.request_body.clear();
      t.set_method("GET", false);
    }
    // A hop that cannot start leaves its failure in t.response, which finish() keeps.
    return arm(t);
  }

  void finish(Transfer& t, CURLcode code) {
    if (t.response.error != HttpError::None) return;  // a hop that could not start
    t.read_result(code);
    t.clear_failed_reply();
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
    : HttpAwaitable(std::move(request)), _worker(&worker) {}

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

// HttpWorker: HTTP transfers that run off the main thread and are awaited from main-thread coroutines.
//
//   qv::net::HttpWorker worker(tree, Threading::Worker, settings);
//   qv::net::HttpRequest req(url);
//   req.timeout_s = 8;
//   qv::net::HttpResponse r = co_await worker.send(std::move(req));
//
// The transfers run on one libcurl multi handle owned by a thread of the worker's own; in Inline mode (a
// build without threads) the same handle is driven on the main thread instead. Either way the finished
// transfers come back through a queue that the tree drains at the start of every frame (paused or not), so an
// awaiting coroutine always resumes on the main thread inside a frame, and nothing of the caller is touched
// elsewhere.
//
// Time limits. Each request's timeout_s is kept twice: by the transport in real time, and against the tree's
// real-time clock (SceneTree::real_time), which is what a test steps by hand. Whichever runs out first ends
// the request with HttpError::Timeout, so a stalled host costs exactly the limit on either clock.
//
// Requests and replies mean what they mean for HttpClient (http_request.h): caps count decoded bytes and stop
// the transfer as soon as they are crossed, gzip included. Downloads to a file are not offered here. Unlike
// HttpClient, trust, proxy and redirects come from the WorkerSettings, never from the environment.
//
// Lifetimes. A coroutine whose owner is freed is never resumed: at the next frame its transfer is stopped and
// the coroutine is cancelled. Freeing the worker stops its thread and every transfer and cancels the
// coroutines still waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/task.h"
#include "engine/net/http_awaitable.h"
#include "engine/net/http_request.h"

namespace qv {
class SceneTree;
}

namespace qv::net {

struct WorkerSettings {
  // A file of PEM certificates trusted instead of the system's authorities (host names are still verified);
  // "" for the system's.
  std::filesystem::path ca_bundle{};
  // Every request, http:// and https:// alike, goes through this HTTP proxy (a CONNECT tunnel for https://)
  // when the host is not empty; the port must then be 1-65535.
  std::string proxy_host{};
  int proxy_port = 0;
  // How many redirects (301, 302, 303, 307, 308 with a Location) one request follows; 0 returns the first
  // 3xx as it is. A redirect from https:// to anything but https:// is never followed: that 3xx is the
  // reply.
  int max_redirects = 0;
};

enum class Threading {
  Worker,  // transfers run on a thread of the worker's own
  Inline,  // transfers are driven on the main thread at the start of each frame
};

// True when `path` is a readable file from which at least one certificate loads.
bool loads_certificates(const std::filesystem::path& path);

class HttpWorker;
struct WorkerJob;  // one request on its way; private to http_worker.cpp

// The awaitable of one send, made only by HttpWorker::send and awaited at once. Destroying it (the
// coroutine's frame going away) stops its transfer.
class HttpWorkerCall final : public HttpAwaitable {
 public:
  ~HttpWorkerCall();

 private:
  friend class HttpWorker;

  HttpWorkerCall(HttpWorker& worker, HttpRequest request);
  bool start(Resumable waiter) override;

  Weak<HttpWorker> _worker;
  std::shared_ptr<WorkerJob> _job;  // while the request runs
};

class HttpWorker : public Object {
 public:
  // Drained (and, Inline, driven) from tree.frame_started for as long as both live. The thread starts with
  // the first request.
  HttpWorker(SceneTree& tree, Threading threading, WorkerSettings settings);
  ~HttpWorker() override;
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // `co_await worker.send(request)` gives the HttpResponse; the request starts when it is awaited.
  [[nodiscard]] HttpWorkerCall send(HttpRequest request) { return HttpWorkerCall(*this, std::move(request)); }

  // Requests started and not yet handed back.
  int in_flight() const { return static_cast<int>(_waiting.size()); }
  const WorkerSettings& settings() const { return _settings; }

  std::string log_tag() const override { return "net"; }

 private:
  friend class HttpWorkerCall;
  struct Engine;

  bool start(HttpWorkerCall& call, Resumable waiter);
  void abandon(WorkerJob& job);
  void on_frame();
  void stop_orphans();
  void expire_late();
  void hand_back();

  Weak<SceneTree> _tree;
  Threading _threading;
  WorkerSettings _settings;
  std::unique_ptr<Engine> _engine;
  std::vector<std::shared_ptr<WorkerJob>> _waiting;  // main thread only
  std::uint64_t _next_id = 1;
};

}  // namespace qv::net

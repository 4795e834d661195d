// HttpClient: HTTP requests on one libcurl multi handle, driven once per frame, awaited from a Task.
//
//   qv::net::HttpClient client(tree);  // polls from tree.frame_started, also while the tree is paused
//   qv::net::HttpRequest req(url);
//   req.timeout_s = 4;
//   qv::net::HttpResponse r = co_await client.send(std::move(req));
//
// Each send makes one transfer that lives until it completes; nothing blocks, and many transfers run at once
// on shared connections. When a transfer ends, its coroutine resumes inside poll(). A coroutine whose owner
// was freed is never resumed: at the next poll its transfer is stopped and removed, and the coroutine is
// cancelled. Freeing the client stops every transfer it still runs and cancels their coroutines.
//
// Environment: QV_CA_BUNDLE names a file of trusted certificates used instead of the system's; QV_HTTPS_PROXY
// ("http://host:port") carries every https:// request. No other proxy setting is read, so plain http:// (and
// loopback) never goes through a proxy. Redirects are not followed: a 3xx comes back as it is.
#pragma once

#include <chrono>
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

class HttpClient;
struct HttpTransfer;  // one running transfer; private to http_client.cpp

// The awaitable of one send. Made only by HttpClient::send and awaited at once; destroying it (the
// coroutine's frame going away) stops its transfer.
class HttpCall final : public HttpAwaitable {
 public:
  ~HttpCall();

 private:
  friend class HttpClient;

  HttpCall(HttpClient& client, HttpRequest request);
  bool start(Resumable waiter) override;

  Weak<HttpClient> _client;
  HttpTransfer* _transfer = nullptr;  // owned by the client while it runs
};

class HttpClient : public Object {
 public:
  // A client that the owner polls itself.
  HttpClient();
  // A client polled by the tree at the start of every frame (paused or not) for as long as both live.
  explicit HttpClient(SceneTree& tree);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // `co_await client.send(request)` gives the HttpResponse. The request starts when it is awaited.
  [[nodiscard]] HttpCall send(HttpRequest request) { return HttpCall(*this, std::move(request)); }

  // Moves every transfer on without waiting, and resumes the coroutines whose transfers ended. An idle client
  // returns at once.
  void poll();
  // Blocks up to `limit` until a transfer has something to do (for tools and tests that drive the client
  // without a frame loop; the app never calls it). Returns at once when idle.
  void wait(std::chrono::milliseconds limit);

  // Transfers started and not yet ended.
  int in_flight() const { return static_cast<int>(_transfers.size()); }

  std::string log_tag() const override { return "net"; }

 private:
  friend class HttpCall;
  using Transfer = HttpTransfer;

  bool start(HttpCall& call, Resumable waiter);
  void finish(Transfer& transfer, int curl_code);
  void abort(Transfer& transfer);
  void drop(Transfer& transfer);
  void stop_orphans();

  void* _multi = nullptr;  // CURLM*, kept out of this header
  std::vector<std::unique_ptr<Transfer>> _transfers;
};

}  // namespace qv::net

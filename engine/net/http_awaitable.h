// HttpAwaitable: what `co_await client.send(request)` awaits, for HttpClient and HttpWorker alike. Each
// transport derives its call from it and starts the request when the coroutine suspends; the reply comes
// back as the value of the co_await.
#pragma once

#include <coroutine>
#include <type_traits>
#include <utility>

#include "engine/core/task.h"
#include "engine/net/http_request.h"

namespace qv::net {

class HttpAwaitable {
 public:
  HttpAwaitable(const HttpAwaitable&) = delete;
  HttpAwaitable& operator=(const HttpAwaitable&) = delete;

  bool await_ready() const noexcept { return false; }
  template <class P>
  requires std::is_base_of_v<PromiseBase, P>
  bool await_suspend(std::coroutine_handle<P> h) { return start(resumable_of(h)); }
  HttpResponse await_resume() { return std::move(_response); }

 protected:
  explicit HttpAwaitable(HttpRequest request) : _request(std::move(request)) {}
  ~HttpAwaitable() = default;

  // Hands the request to the transport; false (do not suspend) when it could not start, with the failure in
  // _response.
  virtual bool start(Resumable waiter) = 0;

  HttpRequest _request;
  HttpResponse _response;
};

}  // namespace qv::net

// OffThreadPool: a few threads for work too slow for the I/O thread (the password hashes), whose results come
// back on the I/O thread, so a route touches the store only there.
//
//   auto right = co_await off_thread(ex.state.hash_pool(), [pw, hash] { return verify_password(pw, hash); });
//   if (!right) co_return refuse(ex.request, "rate");   // the pool is full: the client tries again later
//
// `work` runs on a pool thread and must use only what it holds by value. The number of jobs in the pool at
// once is capped: past the cap off_thread answers nothing at once, so a flood of sign-ins waits in no queue
// that grows without end.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

namespace qavrin::server {

namespace asio = boost::asio;

class OffThreadPool {
 public:
  static constexpr int DEFAULT_THREADS = 4;
  static constexpr int DEFAULT_MAX_JOBS = 256;

  explicit OffThreadPool(int threads = DEFAULT_THREADS, int max_jobs = DEFAULT_MAX_JOBS)
      : _pool(static_cast<std::size_t>(threads)), _max_jobs(max_jobs) {}
  OffThreadPool(const OffThreadPool&) = delete;
  OffThreadPool& operator=(const OffThreadPool&) = delete;
  ~OffThreadPool() { join(); }

  // Waits for the jobs that run; call it once the I/O thread has stopped and before its context goes.
  void join() { _pool.join(); }

  // Jobs handed out and not yet back (I/O thread).
  int jobs() const { return _jobs; }

 private:
  template <class Work>
  friend asio::awaitable<std::optional<std::invoke_result_t<Work&>>> off_thread(OffThreadPool& pool,
                                                                                Work work);

  asio::thread_pool _pool;
  int _max_jobs;
  int _jobs = 0;  // touched on the I/O thread only
};

// Runs `work` on the pool and resumes the calling coroutine on its own executor with the result; nothing when
// the pool holds its maximum of jobs already.
template <class Work>
asio::awaitable<std::optional<std::invoke_result_t<Work&>>> off_thread(OffThreadPool& pool, Work work) {
  using T = std::invoke_result_t<Work&>;
  if (pool._jobs >= pool._max_jobs) co_return std::nullopt;
  ++pool._jobs;
  auto initiate = [&pool](auto handler, Work w) {
    auto home = asio::get_associated_executor(handler);
    asio::post(pool._pool, [handler = std::move(handler), w = std::move(w), home]() mutable {
      T value = w();
      asio::post(home, [handler = std::move(handler), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
      });
    });
  };
  T result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
      initiate, asio::use_awaitable, std::move(work));
  --pool._jobs;
  co_return result;
}

}  // namespace qavrin::server

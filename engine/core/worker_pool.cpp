#include "engine/core/worker_pool.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"

namespace qv {
namespace {

constexpr int MAX_THREADS = 16;

// The heap's top is the job to start next: the highest priority, and the oldest within it.
struct StartsLater {
  template <class J>
  bool operator()(const J& a, const J& b) const {
    if (a->priority != b->priority) return a->priority < b->priority;
    return a->order > b->order;
  }
};

}  // namespace

WorkerPool::WorkerPool(SceneTree& tree, int threads) {
  tree.frame_started.connect(*this, [this](double) { deliver(); });
  const int count = std::clamp(threads, 1, MAX_THREADS);
  _threads.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    _threads.emplace_back([this](std::stop_token stop) { thread_main(stop); });
}

WorkerPool::~WorkerPool() {
  expire();
  for (auto& t : _threads)
    t.request_stop();
  _wake.notify_all();
  // Joining waits for the jobs that run; what waits in the queue is dropped with the pool, here on the main
  // thread, so the captures of every job are always freed where they were made.
  _threads.clear();
}

void WorkerPool::enqueue(std::unique_ptr<Job> job) {
  {
    std::lock_guard hold(_lock);
    job->order = _next_order++;
    _queue.push_back(std::move(job));
    std::push_heap(_queue.begin(), _queue.end(), StartsLater{});
  }
  ++_pending;
  _wake.notify_one();
}

std::unique_ptr<WorkerPool::Job> WorkerPool::take(std::stop_token stop) {
  std::unique_lock hold(_lock);
  _wake.wait(hold, stop, [this] { return !_queue.empty(); });
  // Once the pool is going, what still waits is dropped, not started.
  if (stop.stop_requested() || _queue.empty()) return nullptr;
  std::pop_heap(_queue.begin(), _queue.end(), StartsLater{});
  std::unique_ptr<Job> job = std::move(_queue.back());
  _queue.pop_back();
  return job;
}

void WorkerPool::thread_main(std::stop_token stop) {
  while (std::unique_ptr<Job> job = take(stop)) {
    // A job of an owner already gone is not worth running; it still goes back, to be freed on the main
    // thread.
    if (!job->owner.expired()) {
      try {
        job->run(stop);
      } catch (const std::exception& e) {
        job->error = e.what();
        job->hand_back = nullptr;
      } catch (...) {
        job->error = "unknown exception";
        job->hand_back = nullptr;
      }
    } else {
      job->hand_back = nullptr;
    }
    std::lock_guard hold(_lock);
    _finished.push_back(std::move(job));
  }
}

void WorkerPool::deliver() {
  {
    std::lock_guard hold(_lock);
    if (_finished.empty()) return;
    _handing.swap(_finished);
  }
  _pending -= static_cast<int>(_handing.size());
  // NOTE: a callback may submit more work, free its owner or another job's owner, or free the pool itself:
  // each owner is checked just before its own callback, and each job is held here while its callback runs.
  const Weak<WorkerPool> self(this);
  for (size_t i = 0; i < _handing.size(); ++i) {
    std::unique_ptr<Job> job = std::move(_handing[i]);
    if (job->owner.expired()) continue;
    if (!job->error.empty()) {
      log_error("pool", "a background job failed: {}", job->error);
    } else if (job->hand_back) {
      job->hand_back();
      if (!self) return;
    }
  }
  _handing.clear();
}

}  // namespace qv

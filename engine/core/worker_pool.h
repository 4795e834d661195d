// WorkerPool: a few threads for work that would stall a frame (mesh reduction, decoding in the background),
// with every result handed back on the main thread.
//
//   pool.submit(*this, JobPriority::High, [bytes] { return decode(bytes); },
//               [this](Image image) { show(std::move(image)); });
//
// `work` runs on one of the pool's threads and must touch only what it captured by value; `done` runs on the
// main thread, at the tree's frame_started, in the first frame after the work ended (paused or not). Jobs
// start by priority, and in the order they were submitted within one priority.
//
// Lifetimes. Every job has an owner: once the owner is freed its job delivers nothing, and a job that had not
// started yet never runs. Freeing the pool drops the jobs that wait, asks the running ones to stop (a `work`
// that takes a std::stop_token can see it), waits for them and delivers nothing more.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"

namespace qv {

class SceneTree;

enum class JobPriority { Low, Normal, High };

class WorkerPool : public Object {
 public:
  static constexpr int DEFAULT_THREADS = 3;

  // Drained from tree.frame_started for as long as both live. `threads` is clamped to 1..16.
  explicit WorkerPool(SceneTree& tree, int threads = DEFAULT_THREADS);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  std::string log_tag() const override { return "pool"; }

  int thread_count() const { return static_cast<int>(_threads.size()); }

  // Queues `work` (callable as work() or work(std::stop_token)); `done(result)` runs on the main thread
  // when it has ended, or `done()` for work that returns nothing. A `work` that throws delivers nothing and
  // logs the error on the main thread. Main thread only.
  template <class Work, class Done>
  void submit(const Object& owner, JobPriority priority, Work work, Done done);

  // Jobs submitted and not yet handed back or dropped (main thread).
  int pending() const { return _pending; }

  // Hands back every result finished so far; the tree calls this once per frame. Results that finish while
  // the `done` callbacks run wait for the next call.
  void deliver();

 private:
  struct Job {
    JobPriority priority = JobPriority::Normal;
    uint64_t order = 0;
    std::weak_ptr<const Liveness> owner;
    std::move_only_function<void(std::stop_token)> run;  // worker thread
    std::move_only_function<void()> hand_back;           // main thread, after run
    std::string error;                                   // what run threw, if it did
  };

  void enqueue(std::unique_ptr<Job> job);
  void thread_main(std::stop_token stop);
  std::unique_ptr<Job> take(std::stop_token stop);

  template <class Work>
  static decltype(auto) invoke(Work& work, std::stop_token stop) {
    if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
      return work(stop);
    } else {
      return work();
    }
  }

  std::mutex _lock;
  std::condition_variable_any _wake;
  std::vector<std::unique_ptr<Job>> _queue;     // a heap by priority, then order
  std::vector<std::unique_ptr<Job>> _finished;  // waiting for the main thread
  std::vector<std::unique_ptr<Job>> _handing;   // reused by deliver(), main thread only
  uint64_t _next_order = 0;
  int _pending = 0;
  std::vector<std::jthread> _threads;
};

template <class Work, class Done>
void WorkerPool::submit(const Object& owner, JobPriority priority, Work work, Done done) {
  using Value = decltype(invoke(work, std::stop_token{}));
  auto job = std::make_unique<Job>();
  job->priority = priority;
  job->owner = owner.liveness();
  if constexpr (std::is_void_v<Value>) {
    job->run = [work = std::move(work)](std::stop_token stop) mutable { invoke(work, stop); };
    job->hand_back = std::move(done);
  } else {
    // The result travels from the worker to the main thread in a slot both closures share; only one of
    // them runs at a time, and the queue's lock orders them.
    auto slot = std::make_shared<std::optional<Value>>();
    job->run = [work = std::move(work), slot](std::stop_token stop) mutable {
      slot->emplace(invoke(work, stop));
    };
    job->hand_back = [done = std::move(done), slot]() mutable {
      if (*slot) done(std::move(**slot));
    };
  }
  enqueue(std::move(job));
}

}  // namespace qv

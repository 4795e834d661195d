/*
 * Checks the order in which a WorkerPool starts jobs, the thread and frame that receive their
 * results, and what happens when an owner or the pool is freed or a job throws. Most tests use a
 * single worker to fix the order, and some block it with a Gate while they queue jobs or free
 * owners. Results arrive only when the test thread runs frames, so no callback cuts in between
 * them.
 */
#include "engine/core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

namespace qv {
namespace {

// Holds a pool's only thread inside a job until it is opened (or the pool stops), so that the jobs queued
// behind it wait in the queue where the test can order them.
struct Gate {
  std::atomic<bool> entered = false;
  std::atomic<bool> open = false;
  std::atomic<bool> saw_stop = false;

  // The job captures this gate by pointer, so the gate must outlive it.
  void hold(WorkerPool& pool, const Object& owner) {
    pool.submit(
        owner, JobPriority::High,
        [this](std::stop_token stop) {
          entered = true;
          // Watching the stop token keeps the pool's destructor, which joins its threads, from
          // waiting forever on a closed gate.
          while (!open && !stop.stop_requested())
            std::this_thread::yield();
          saw_stop = stop.stop_requested();
        },
        [] {});
    // Returns only once the job runs: a job still queued when the pool is freed would be dropped
    // and never set `saw_stop`.
    while (!entered)
      std::this_thread::yield();
  }
};

bool run_until_delivered(SceneTree& tree, const WorkerPool& pool) {
  // pending() also falls for jobs that threw or lost their owner, so zero means that every job
  // came back, not that every callback ran.
  return tree.run_until_realtime([&] { return pool.pending() == 0; }, 10.0);
}

TEST(WorkerPool, StartsJobsByPriorityThenInOrder) {
  SceneTree tree;
  WorkerPool pool(tree, 1);
  Gate gate;
  gate.hold(pool, tree);

  std::mutex lock;
  std::vector<std::string> ran;
  std::vector<std::string> delivered;
  const std::pair<const char*, JobPriority> jobs[] = {
      {"low 1", JobPriority::Low}, {"normal 1", JobPriority::Normal}, {"high 1", JobPriority::High},
      {"low 2", JobPriority::Low}, {"high 2", JobPriority::High},     {"normal 2", JobPriority::Normal},
  };
  for (const auto& [name, priority] : jobs) {
    // Copied into the job, which runs after this iteration has ended.
    const std::string label = name;
    pool.submit(
        tree, priority,
        [&, label] {
          std::lock_guard hold(lock);
          ran.push_back(label);
          return label;
        },
        [&](std::string result) { delivered.push_back(result); });
  }
  gate.open = true;
  ASSERT_TRUE(run_until_delivered(tree, pool));

  const std::vector<std::string> expected = {"high 1", "high 2", "normal 1", "normal 2", "low 1", "low 2"};
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(delivered, expected) << "results come back in the order the jobs ended";
}

TEST(WorkerPool, HandsResultsBackOnTheMainThreadInTheNextFrame) {
  SceneTree tree;
  WorkerPool pool(tree, 2);
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> worked = false;
  std::thread::id work_thread;
  std::thread::id done_thread;
  int result = 0;

  pool.submit(
      tree, JobPriority::Normal,
      [&] {
        work_thread = std::this_thread::get_id();
        worked = true;
        return 6 * 7;
      },
      [&](int value) {
        done_thread = std::this_thread::get_id();
        result = value;
      });
  while (!worked)
    std::this_thread::yield();
  // The work has run, but no frame has, so its result waits in the pool and the job still counts
  // as pending.
  EXPECT_EQ(result, 0) << "nothing is delivered outside a frame";
  EXPECT_EQ(pool.pending(), 1);

  ASSERT_TRUE(run_until_delivered(tree, pool));
  EXPECT_EQ(result, 42);
  EXPECT_NE(work_thread, main_thread);
  EXPECT_EQ(done_thread, main_thread);
}

TEST(WorkerPool, AJobOfAFreedOwnerDeliversNothing) {
  SceneTree tree;
  WorkerPool pool(tree, 1);
  Gate gate;
  gate.hold(pool, tree);

  auto finished_owner = std::make_unique<Node>("Finished");
  auto waiting_owner = std::make_unique<Node>("Waiting");
  std::atomic<bool> finished_ran = false;
  std::atomic<bool> waiting_ran = false;
  int delivered = 0;
  pool.submit(
      *finished_owner, JobPriority::High, [&] { finished_ran = true; }, [&] { ++delivered; });
  pool.submit(
      *waiting_owner, JobPriority::Low, [&] { waiting_ran = true; }, [&] { ++delivered; });
  // Frees the owner of the queued job before the thread reaches it, and the other one after its work ended.
  waiting_owner.reset();
  gate.open = true;
  while (!finished_ran)
    std::this_thread::yield();
  // The work has started, so its owner was alive then; no frame has run since, so the callback
  // cannot have come first and deliver() finds the owner gone.
  finished_owner.reset();

  ASSERT_TRUE(run_until_delivered(tree, pool));
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(waiting_ran) << "a job whose owner is gone is not started";
}

TEST(WorkerPool, AResultMayFreeThePoolAndTheRestAreDropped) {
  SceneTree tree;
  auto pool = std::make_unique<WorkerPool>(tree, 1);
  std::atomic<int> worked = 0;
  int delivered = 0;
  for (int i = 0; i < 3; ++i) {
    pool->submit(
        tree, JobPriority::Normal, [&] { ++worked; },
        [&] {
          ++delivered;
          pool.reset();
        });
  }
  // All three are done before the frame that hands them back, where the first callback frees the pool.
  while (worked < 3)
    std::this_thread::yield();
  // The lone thread puts a job among the finished before taking the next, so at least two wait
  // here; the first callback frees the pool and the others go with it.
  tree.step(1.0 / 60);
  EXPECT_EQ(pool, nullptr);
  tree.step(1.0 / 60);
  EXPECT_EQ(delivered, 1);
}

TEST(WorkerPool, AThrowingJobLogsOnTheMainThreadAndDeliversNothing) {
  std::vector<std::string> errors;
  LogCapture capture([&](LogLevel level, std::string_view tag, std::string_view text) {
    // `errors` needs no lock, as deliver() logs the failure on this thread.
    if (level == LogLevel::Error) errors.push_back(std::string(tag) + ": " + std::string(text));
  });
  SceneTree tree;
  WorkerPool pool(tree, 1);
  bool delivered = false;
  // The explicit `int` matters: a body that only throws would be deduced as void, and `done` would
  // then have to take no argument.
  pool.submit(
      tree, JobPriority::Normal, []() -> int { throw std::runtime_error("mesh has no faces"); },
      [&](int) { delivered = true; });
  ASSERT_TRUE(run_until_delivered(tree, pool));
  EXPECT_FALSE(delivered);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("mesh has no faces"), std::string::npos) << errors[0];
}

TEST(WorkerPool, FreeingThePoolStopsTheRunningJobAndDropsTheQueuedOnes) {
  SceneTree tree;
  auto pool = std::make_unique<WorkerPool>(tree, 1);
  Gate gate;
  gate.hold(*pool, tree);

  std::atomic<int> ran = 0;
  int delivered = 0;
  auto capture = std::make_shared<int>(0);  // counts who still holds a queued job's captures
  for (int i = 0; i < 5; ++i)
    pool->submit(
        tree, JobPriority::Normal, [&ran, capture] { ++ran; }, [&delivered] { ++delivered; });
  // One reference here and one in each of the five queued jobs, which the gate keeps from
  // starting.
  EXPECT_EQ(capture.use_count(), 6);

  // Joins the worker, so `saw_stop` and `ran` are final below.
  pool.reset();
  EXPECT_TRUE(gate.saw_stop) << "the running job was asked to stop";
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(capture.use_count(), 1) << "the queued jobs were freed with the pool";
  tree.step(1.0 / 60);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace qv

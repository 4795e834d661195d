/*
 * Runs coroutines against a local SceneTree that is stepped by hand, so a test decides when each
 * wait ends and what has been freed by then. Counters and flags live in the test body, outside the
 * nodes and coroutine frames, and so can be read after those are gone. Some Tasks are dropped on
 * purpose, which leaves the coroutine to free its own frame; others are held so their final state
 * can be queried.
 */
#include "engine/core/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"

namespace qv {
namespace {

TEST(Task, StartsAtOnceAndRunsToTheFirstAwait) {
  SceneTree tree;
  std::vector<std::string> steps;
  // Captures live in the closure, not in the coroutine frame, so the lambda is a named local that
  // outlasts the wait.
  auto body = [&]() -> Task<> {
    steps.push_back("start");
    co_await tree.next_frame();
    steps.push_back("after frame");
  };
  Task<> t = body();
  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  tree.step(1.0 / 60);
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "after frame"}));
  EXPECT_TRUE(t.is_done());
}

TEST(Task, AwaitsAnotherTaskForItsValue) {
  SceneTree tree;
  auto inner = [&]() -> Task<int> {
    co_await tree.timer(0.1);
    co_return 42;
  };
  int got = 0;
  // The inner Task is a temporary in outer's frame, so it still holds 42 when outer resumes and
  // moves the value out.
  auto outer = [&]() -> Task<> { got = co_await inner(); };
  outer();  // dropped: keeps running
  tree.run_until([&] { return got != 0; }, 1.0);
  EXPECT_EQ(got, 42);
}

TEST(Task, AwaitingAFinishedTaskDoesNotSuspend) {
  auto ready = []() -> Task<std::string> { co_return "done"; };
  std::string got;
  auto outer = [&]() -> Task<> {
    Task<std::string> t = ready();
    // ready ended within its own call, so await_ready is true and outer finishes with no step of a
    // tree.
    got = co_await t;
  };
  Task<> o = outer();
  EXPECT_TRUE(o.is_done());
  EXPECT_EQ(got, "done");
}

TEST(Task, AwaitsSignalValues) {
  SceneTree tree;
  Signal<int, std::string> changed;
  int n = 0;
  std::string s;
  auto body = [&]() -> Task<> {
    auto [a, b] = co_await changed;
    n = a;
    s = b;
  };
  Task<> t = body();
  EXPECT_FALSE(t.is_done());
  changed.emit(3, "three");
  EXPECT_TRUE(t.is_done());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(s, "three");
}

struct Screen : Node {
  int* resumed;
  explicit Screen(int* r) : resumed(r) {}
  Task<> wait_then_touch() {
    co_await tree()->timer(0.5);
    ++*resumed;  // would touch freed memory if resumed after the screen is gone
    set_name("Touched");
  }
  Task<> wait_signal(Signal<>& s) {
    co_await s;
    ++*resumed;
  }
};

TEST(Task, MemberCoroutineOfAFreedNodeIsNeverResumed) {
  SceneTree tree;
  int resumed = 0;
  auto* screen = tree.root()->add_child(std::make_unique<Screen>(&resumed));
  // The Task is dropped here, so the cancel that ends the wait must also destroy the frame.
  screen->wait_then_touch();
  tree.step(0.1);
  screen->queue_free();
  tree.step(0.1);
  ASSERT_EQ(tree.root()->child_count(), 0);
  // The predicate never holds, so the run lasts to its limit, past the 0.5 timer.
  tree.run_until([] { return false; }, 1.0);
  EXPECT_EQ(resumed, 0);
}

TEST(Task, CoroutineAwaitingAFreedOwnersSignalIsCancelled) {
  SceneTree tree;
  int resumed = 0;
  Signal<> go;
  auto* screen = tree.root()->add_child(std::make_unique<Screen>(&resumed));
  screen->wait_signal(go);
  // remove_child hands over ownership and reset frees the screen at once. The awaiting slot has no
  // receiver of its own, so it stays connected until the emit finds the owner gone and cancels the
  // coroutine.
  tree.root()->remove_child(screen).reset();
  go.emit();
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(go.connection_count(), 0);
}

TEST(Task, LambdaBoundWithBindIsNotResumedAfterItsOwnerDies) {
  SceneTree tree;
  auto owner = std::make_unique<Node>("Owner");
  int resumed = 0;
  auto body = [&](Node& o) -> Task<> {
    // The Node parameter alone does not bind, because a lambda's promise constructor is given the
    // closure first. This await binds without suspending.
    co_await bind(o);
    co_await tree.timer(0.2);
    ++resumed;
  };
  body(*owner);
  owner.reset();
  tree.run_until([] { return false; }, 0.5);
  EXPECT_EQ(resumed, 0);
}

TEST(Task, AwaiterOfACancelledTaskIsCancelledToo) {
  SceneTree tree;
  int resumed = 0;
  auto owner = std::make_unique<Node>("Owner");
  auto inner = [&](Node& o) -> Task<int> {
    co_await bind(o);
    co_await tree.timer(0.2);
    co_return 1;
  };
  auto outer = [&]() -> Task<> {
    co_await inner(*owner);
    ++resumed;
  };
  Task<> t = outer();
  // When the timer ends, inner is cancelled because its owner is gone, and the cancel passes on to
  // outer through the continuation. t still holds outer's frame, so its state can be read below.
  owner.reset();
  tree.run_until([] { return false; }, 0.5);
  EXPECT_EQ(resumed, 0);
  EXPECT_TRUE(t.is_cancelled());
}

TEST(Task, ExceptionIsLoggedWithTheOwnersTagFailsTheTaskAndCancelsItsAwaiters) {
  SceneTree tree;
  std::vector<std::string> lines;
  LogCapture capture([&](LogLevel, std::string_view tag, std::string_view text) {
    lines.push_back(format_log_line(tag, text));
  });
  struct Boot : Node {
    Boot() : Node("boot") {}
    // As a member coroutine it binds to the node and copies its log tag, the source of [boot] in
    // the expected line.
    Task<int> explode() {
      co_await tree()->next_frame();
      throw std::runtime_error("manifest broke");
    }
  };
  auto* boot = tree.root()->add_child(std::make_unique<Boot>());
  int got = -1;
  bool other_ran = false;
  Task<int> exploding = boot->explode();
  // Awaited as an lvalue, so the test keeps the Task and can query the failure after the awaiters
  // are cancelled.
  auto await_it = [&]() -> Task<> { got = co_await exploding; };
  auto outer = [&]() -> Task<> {
    co_await await_it();
    got = -2;  // the awaiter's own awaiter goes too
  };
  auto other = [&]() -> Task<> {
    // Two waits, so this coroutine must still be resumed in the step after the one where explode
    // throws.
    co_await tree.next_frame();
    co_await tree.next_frame();
    other_ran = true;
  };
  Task<> waiting = outer();
  other();
  tree.step(0.016);
  tree.step(0.016);
  EXPECT_TRUE(exploding.is_failed());
  // No value was stored, so result falls back to int{}, which is 0.
  EXPECT_EQ(exploding.result(), 0);
  EXPECT_TRUE(waiting.is_cancelled());
  EXPECT_EQ(got, -1) << "no awaiter is resumed with a value nobody made";
  EXPECT_TRUE(other_ran);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[boot] a task ended by an exception: manifest broke");

  // Awaiting it after it failed ends the same way, and logs nothing more.
  Task<> late = await_it();
  // The failure is seen while suspending, so the new awaiter is cancelled inside its own call,
  // with no further step.
  EXPECT_TRUE(late.is_cancelled());
  EXPECT_EQ(got, -1);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(Task, QueueFreeFromInsideItsOwnCoroutineIsSafe) {
  SceneTree tree;
  struct Dialog : Node {
    bool* after;
    explicit Dialog(bool* a) : after(a) {}
    Task<> close_soon() {
      SceneTree* t = tree();
      co_await t->next_frame();
      queue_free();
      *after = true;  // still alive, though out of the tree: the free waits for the frame's end
      co_await t->next_frame();
      *after = false;  // never reached: the owner is gone by then
    }
  };
  bool after = false;
  auto* d = tree.root()->add_child(std::make_unique<Dialog>(&after));
  d->close_soon();
  tree.step(0.016);
  EXPECT_TRUE(after);
  EXPECT_EQ(tree.root()->child_count(), 0);
  // The second wait ends here with the owner gone, so the coroutine is cancelled and after keeps
  // the true set in the first step.
  tree.step(0.016);
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace qv

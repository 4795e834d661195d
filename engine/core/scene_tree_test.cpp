/*
 * Steps a SceneTree by hand with fixed time steps and checks what each frame does to nodes,
 * timers, input, scene reloads and queued frees. Most tests add counting nodes under the root, act
 * on them, then call step() and compare the counters. Since frees and reloads asked for inside a
 * frame wait for its end, many tests check the state twice, before and after a step. Weak pointers
 * tell whether a node still exists without touching freed memory.
 */
#include "engine/core/scene_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/task.h"

namespace qv {
namespace {

// Counts the frames and events that reach it; with `handles` set it also ends the delivery of an
// event, so nodes later in line see nothing.
struct Counter : Node {
  int frames = 0;
  int inputs = 0;
  bool handles = false;
  explicit Counter(std::string name) : Node(std::move(name)) {}
  void process(double) override { ++frames; }
  void input(InputEvent& ev) override {
    ++inputs;
    if (handles) ev.handled = true;
  }
};

TEST(SceneTree, PauseStopsPausableNodesAndTimersButNotAlwaysOnes) {
  SceneTree tree;
  auto* game = tree.root()->add_child(std::make_unique<Counter>("Game"));
  auto* shell = tree.root()->add_child(std::make_unique<Counter>("Shell"));
  shell->set_process_mode(ProcessMode::Always);
  auto* shell_child = shell->add_child(std::make_unique<Counter>("Child"));
  auto* pausable_in_shell = shell->add_child(std::make_unique<Counter>("GameUnderShell"));
  // A mode set on the node itself wins over the Always it would otherwise inherit from Shell.
  pausable_in_shell->set_process_mode(ProcessMode::Pausable);

  int tree_timer = 0, always_timer = 0;
  // Each timer fixes its due time on the clock of its mode when it is made, here 0.05 on both
  // clocks.
  tree.create_timer(0.05).timeout.connect([&] { ++tree_timer; });
  tree.create_timer(0.05, ProcessMode::Always).timeout.connect([&] { ++always_timer; });

  tree.set_paused(true);
  // Ten steps bring real time to about 0.1, past the Always timer's 0.05, while tree time stays at
  // 0 and leaves the other timer waiting.
  for (int i = 0; i < 10; ++i)
    tree.step(0.01);
  EXPECT_EQ(game->frames, 0);
  EXPECT_EQ(pausable_in_shell->frames, 0);
  EXPECT_EQ(shell->frames, 10);
  EXPECT_EQ(shell_child->frames, 10) << "inherits Always from its parent";
  EXPECT_EQ(tree_timer, 0);
  EXPECT_EQ(always_timer, 1);
  EXPECT_DOUBLE_EQ(tree.time(), 0.0);

  tree.set_paused(false);
  // Tree time goes on from 0 and passes 0.05 during these steps, so the timer held back by the
  // pause fires now.
  for (int i = 0; i < 10; ++i)
    tree.step(0.01);
  EXPECT_EQ(game->frames, 10);
  EXPECT_EQ(tree_timer, 1);
}

TEST(SceneTree, TimersFireOnceInDueOrder) {
  SceneTree tree;
  std::string order;
  tree.create_timer(0.3).timeout.connect([&] { order += "c"; });
  tree.create_timer(0.1).timeout.connect([&] { order += "a"; });
  tree.create_timer(0.2).timeout.connect([&] { order += "b"; });
  // One long step makes all three due in the same pass, where they are sorted by due time and not
  // by creation. The second step would show a timer that fired twice.
  tree.step(0.5);
  tree.step(0.5);
  EXPECT_EQ(order, "abc");
}

TEST(SceneTree, RunUntilStopsAtPredicateOrLimit) {
  SceneTree tree;
  auto* n = tree.root()->add_child(std::make_unique<Counter>("N"));
  // The predicate is checked before each frame, so the run ends right after the fifth one, far
  // below the 60 or so frames the limit allows.
  EXPECT_TRUE(tree.run_until([&] { return n->frames >= 5; }, 1.0));
  EXPECT_EQ(n->frames, 5);
  // The limit counts the step lengths added up, not the wall clock: five steps of 0.1 reach 0.5,
  // which takes the count from 5 to 10.
  EXPECT_FALSE(tree.run_until([] { return false; }, 0.5, 0.1));
  EXPECT_EQ(n->frames, 10);
}

TEST(SceneTree, QuitEndsRunWithTheExitCode) {
  SceneTree tree;
  // quit() only sets a flag and the code; the frame that fired the timer still runs to its end
  // before run() returns 3.
  tree.create_timer(0.05, ProcessMode::Always).timeout.connect([&] { tree.quit(3); });
  EXPECT_EQ(tree.run(0), 3);
  EXPECT_TRUE(tree.is_quitting());
}

TEST(SceneTree, ReloadMakesTheSceneAnewAndKeepsEngineValues) {
  SceneTree tree;
  int made = 0;
  // Outside a frame the scene is made at once, so it can be read on the next line without a step.
  tree.change_scene([&] {
    ++made;
    return std::make_unique<Node>("Boot");
  });
  Weak<Node> first(tree.current_scene());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), "/root/Boot");
  tree.set_meta("qv_reload_sig", "kit,lava");

  auto* trigger = tree.root()->add_child(std::make_unique<Node>("Trigger"));
  // A timer of 0 seconds is due in the very next step. Its handler runs inside the frame, so the
  // reload is only noted there and the swap happens once the frees are done.
  tree.create_timer(0).timeout.connect(*trigger, [&] { tree.reload_current_scene(); });
  tree.step(0.016);
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(first);
  ASSERT_NE(tree.current_scene(), nullptr);
  // The old scene leaves the root before the new one joins, so the name is free and gets no
  // number.
  EXPECT_EQ(tree.current_scene()->name(), "Boot");
  EXPECT_EQ(tree.get_meta("qv_reload_sig"), "kit,lava");
  EXPECT_EQ(tree.get_meta("missing", 5), 5);
}

// A service that says it is going while it leaves, as a socket client says it closed.
struct Leaving : Node {
  Signal<> gone;
  bool in_destructor = false;
  using Node::Node;
  void exit_tree() override {
    if (!in_destructor) gone.emit();
  }
  // The body runs before the members are destroyed, so `gone` can still emit here.
  ~Leaving() override {
    if (in_destructor) gone.emit();
  }
};

// A screen whose member coroutine waits for that service and then reads a sibling made after it.
struct Waiting : Node {
  Leaving* service = nullptr;
  Weak<Node> later_sibling;
  bool resumed = false;
  std::string seen;
  using Node::Node;
  Task<> watch() {
    co_await service->gone;
    resumed = true;
    seen = later_sibling ? later_sibling->name() : "freed";
  }
};

TEST(SceneTree, AReloadNeverResumesACoroutineOfTheOldSceneWhileItIsTornDown) {
  for (const bool in_destructor : {false, true}) {
    SCOPED_TRACE(in_destructor ? "woken by a destructor" : "woken by an exit hook");
    SceneTree tree;
    Waiting* waiting = nullptr;
    Task<> watch;
    int made = 0;
    tree.change_scene([&]() -> std::unique_ptr<Node> {
      auto scene = std::make_unique<Node>("Boot");
      // The first call sees 0 and builds the full scene; the reload sees 1 and gets a bare one, so
      // `waiting` keeps pointing at the old screen.
      if (made++ > 0) return scene;
      waiting = scene->add_child(std::make_unique<Waiting>("Screen"));
      waiting->service = scene->add_child(std::make_unique<Leaving>("Hub"));
      waiting->service->in_destructor = in_destructor;
      waiting->later_sibling = Weak<Node>(scene->add_child(std::make_unique<Node>("Layer")));
      return scene;
    });
    watch = waiting->watch();
    Weak<Waiting> old(waiting);
    // This swaps at once, being outside a frame. The old scene is retired before its exit hooks
    // and destructors run, so whichever of them emits `gone`, the waiting coroutine is cancelled
    // instead of resumed.
    tree.reload_current_scene();
    EXPECT_FALSE(old);
    EXPECT_TRUE(watch.is_cancelled());
    EXPECT_EQ(made, 2);
  }
}

TEST(SceneTree, InputGoesDeepestLastFirstUntilHandled) {
  SceneTree tree;
  auto* a = tree.root()->add_child(std::make_unique<Counter>("A"));
  auto* b = tree.root()->add_child(std::make_unique<Counter>("B"));
  auto* b_child = b->add_child(std::make_unique<Counter>("BChild"));
  b_child->handles = true;
  InputEvent ev;
  // The walk order is root, A, B, BChild, and input goes through it backwards: BChild comes first
  // and handles the event, so B and A get none.
  tree.push_input(ev);
  EXPECT_TRUE(ev.handled);
  EXPECT_EQ(b_child->inputs, 1);
  EXPECT_EQ(b->inputs, 0);
  EXPECT_EQ(a->inputs, 0);
}

TEST(SceneTree, NodeAddedDuringProcessRunsFromTheNextFrame) {
  SceneTree tree;
  struct Spawner : Node {
    Counter* spawned = nullptr;
    void process(double) override {
      if (!spawned) spawned = parent()->add_child(std::make_unique<Counter>("Spawned"));
    }
  };
  auto* s = tree.root()->add_child(std::make_unique<Spawner>());
  // The list of nodes to process is collected before the first process() call, so a node added
  // during the walk is not on it.
  tree.step(0.016);
  ASSERT_NE(s->spawned, nullptr);
  EXPECT_EQ(s->spawned->frames, 0);
  tree.step(0.016);
  EXPECT_EQ(s->spawned->frames, 1);
}

TEST(SceneTree, QueueFreeTakesTheNodeOutAtOnceAndFreesItAtTheEndOfTheFrame) {
  SceneTree tree;
  auto* list = tree.root()->add_child(std::make_unique<Node>("List"));
  auto* row = list->add_child(std::make_unique<Counter>("Row"));
  int exits = 0;
  row->tree_exiting.connect([&] { ++exits; });
  const Weak<Counter> old(row);

  row->queue_free();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(list->child_count(), 0);
  EXPECT_FALSE(row->is_inside_tree());
  EXPECT_TRUE(row->is_queued_for_deletion());
  EXPECT_EQ(list->add_child(std::make_unique<Node>("Row"))->name(), "Row") << "the name is free at once";
  InputEvent ev;
  tree.push_input(ev);
  // Delivery starts from the root, which no longer leads to the row. Reading the row is still
  // valid because it is freed only in the next step.
  EXPECT_EQ(row->inputs, 0);
  ASSERT_TRUE(old) << "it may be the node whose press is running";

  tree.step(0.016);
  EXPECT_FALSE(old);
  // The exit ran when the node was taken out; freeing it must not run it again.
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(list->child_count(), 1);
}

// A reply that lands in the frame a screen was closed in must not reach the closed screen (or a row of it).
TEST(SceneTree, CoroutinesOfANodeOnItsWayOutAreNotResumed) {
  struct Screen : Node {
    using Node::Node;
    Task<void> wait_for(Signal<>& reply) {
      co_await reply;
      ++woke;
    }
    int woke = 0;
  };
  SceneTree tree;
  auto* screen = tree.root()->add_child(std::make_unique<Screen>("Screen"));
  auto* row = screen->add_child(std::make_unique<Screen>("Row"));
  Signal<> reply;
  screen->wait_for(reply);
  row->wait_for(reply);
  const Weak<Screen> alive(screen);

  // Retiring covers the whole subtree, so the row's coroutine is cancelled along with the
  // screen's, though only the screen was queued.
  screen->queue_free();
  reply.emit();
  ASSERT_TRUE(alive) << "still there until the end of the frame";
  EXPECT_EQ(screen->woke, 0);
  EXPECT_EQ(row->woke, 0);
  tree.step(0.016);
  EXPECT_FALSE(alive);
}

TEST(SceneTree, NodeTakenOutByAnEarlierOneIsNotProcessed) {
  SceneTree tree;
  struct Closer : Node {
    Node* target = nullptr;
    void process(double) override { target->queue_free(); }
  };
  struct Tally : Node {
    // Points to a counter outside the node, since the node is freed by the end of the step, before
    // the count is read.
    int* frames;
    explicit Tally(int* f) : frames(f) {}
    void process(double) override { ++*frames; }
  };
  auto* closer = tree.root()->add_child(std::make_unique<Closer>());
  auto* dialog = tree.root()->add_child(std::make_unique<Node>("Dialog"));
  int frames = 0;
  dialog->add_child(std::make_unique<Tally>(&frames));
  closer->target = dialog;
  // The tally is already on the walk when Closer runs and still exists until the frees, so a
  // liveness check alone would not skip it; the check that it is still in this tree does.
  tree.step(0.016);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(tree.root()->find_child("Dialog"), nullptr);
}

TEST(SceneTree, NodesUnderOneOnItsWayOutLeaveTheirParentToo) {
  SceneTree tree;
  auto* screen = tree.root()->add_child(std::make_unique<Node>("Screen"));
  auto* list = screen->add_child(std::make_unique<Node>("List"));
  std::vector<Weak<Node>> rows;
  for (int i = 0; i < 3; ++i)
    rows.emplace_back(list->add_child(std::make_unique<Node>("Row")));
  screen->queue_free();
  // A screen that repaints while it is on the way out: the loop must end.
  while (list->child_count() > 1)
    list->child(0)->queue_free();
  list->queue_free_children();
  EXPECT_EQ(list->child_count(), 0);
  EXPECT_EQ(list->add_child(std::make_unique<Node>("Row"))->name(), "Row");
  tree.step(0.016);
  // The rows left the list one by one, so they no longer go down with the screen; the tree holds
  // each of them and frees them in the same step.
  for (const Weak<Node>& r : rows)
    EXPECT_FALSE(r);
}

TEST(SceneTree, QueueFreeOutsideATreeLeavesTheNodeToItsOwner) {
  int warnings = 0;
  LogCapture capture([&](LogLevel level, std::string_view, std::string_view) {
    if (level == LogLevel::Warning) ++warnings;
  });
  Node list("List");
  auto* row = list.add_child(std::make_unique<Node>("Row"));
  // No tree is there to free the row later, so the call only warns and the list keeps it.
  row->queue_free();
  EXPECT_EQ(list.child_count(), 1);
  EXPECT_FALSE(row->is_queued_for_deletion());
  EXPECT_EQ(warnings, 1);
}

TEST(SceneTree, QueueFreeOfTheRootQuitsAtTheEndOfTheFrame) {
  SceneTree tree;
  // The root has no parent to be taken from, so the tree only notes the request, turns it into a
  // quit at the end of the frame and keeps the root alive.
  tree.root()->queue_free();
  EXPECT_FALSE(tree.is_quitting());
  tree.step(0.016);
  EXPECT_TRUE(tree.is_quitting());
  EXPECT_NE(tree.root(), nullptr);
}

}  // namespace
}  // namespace qv

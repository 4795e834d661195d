/*
 * Checks which source ends a first_of() wait, what value it yields and what stays connected
 * afterwards. The tests start a coroutine that suspends on the awaitable, then emit, step the
 * tree, or destroy a source or the owner. Variables that the coroutine writes only after the wait
 * show whether it resumed.
 */
#include "engine/core/first_of.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <variant>

#include "engine/core/scene_tree.h"

namespace qv {
namespace {

// Each source yields what awaiting it alone would.
static_assert(
    std::is_same_v<FirstOf<Signal<>, Signal<const std::string&>, Signal<int, bool>, Timer>::Result,
                   std::variant<std::monostate, std::string, std::tuple<int, bool>, std::monostate>>);

// Fires one of two signals and a timer; whichever it is wins, and the others are let go.
TEST(FirstOf, TheFirstSourceWinsAndTheOthersAreLetGo) {
  for (std::size_t fired : {0u, 1u, 2u}) {
    SCOPED_TRACE(fired);
    SceneTree tree;
    Signal<int> count;
    Signal<int, std::string> answer;
    Timer& patience = tree.create_timer(0.5);
    Weak<Timer> timer(&patience);
    int timeouts = 0;
    // A separate connection from the awaiter's, so it would still count a losing timer that ran
    // out.
    patience.timeout.connect([&] { ++timeouts; });

    int resumed = 0;
    FirstOf<Signal<int>, Signal<int, std::string>, Timer>::Result got;
    // The lambda needs a name: its coroutine reaches the captures through the lambda object, which
    // must outlive the wait.
    auto body = [&]() -> Task<> {
      got = co_await first_of(count, answer, patience);
      ++resumed;
    };
    Task<> task = body();
    // Stops short of the timer's 0.5 s, so a signal emitted next comes first.
    tree.step(0.1);
    if (fired == 0) count.emit(7);
    if (fired == 1) answer.emit(3, "three");
    // The condition never holds, so the run goes on past 0.5 s; with `fired` at 2, this lets the
    // timer win.
    tree.run_until([] { return false; }, 1.0);
    ASSERT_EQ(resumed, 1);
    ASSERT_EQ(got.index(), fired);
    if (fired == 0) {
      EXPECT_EQ(std::get<0>(got), 7);
    } else if (fired == 1) {
      EXPECT_EQ(std::get<1>(got), std::make_tuple(3, std::string("three")));
    }
    EXPECT_EQ(timeouts, fired == 2 ? 1 : 0) << "a timer that lost is stopped before it comes due";
    EXPECT_FALSE(timer.is_alive());

    count.emit(1);
    answer.emit(1, "late");
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(count.connection_count(), 0);
    EXPECT_EQ(answer.connection_count(), 0);
  }
}

// The counter belongs to the test, which can still read it once the dialog is freed.
struct Dialog : Node {
  int* resumed;
  explicit Dialog(int* r) : resumed(r) {}
  Task<> wait(Signal<>& answer, Timer& patience) {
    co_await first_of(answer, patience);
    ++*resumed;  // would touch freed memory if resumed after the dialog is gone
  }
};

TEST(FirstOf, FreedOwnerIsNeverResumedAndItsTimerIsStopped) {
  SceneTree tree;
  Signal<> answer;
  int resumed = 0;
  auto* dialog = tree.root()->add_child(std::make_unique<Dialog>(&resumed));
  Timer& patience = tree.create_timer(0.5);
  Weak<Timer> timer(&patience);
  dialog->wait(answer, patience);
  // remove_child() hands back ownership, and reset() destroys the dialog in the middle of its
  // wait.
  tree.root()->remove_child(dialog).reset();
  answer.emit();
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(answer.connection_count(), 0);
  tree.step(0.1);
  EXPECT_FALSE(timer.is_alive()) << "the cancelled wait stopped its timer";
}

TEST(FirstOf, DestroyedSourceCannotWinAndLosingThemAllCancels) {
  auto first = std::make_unique<Signal<>>();
  auto second = std::make_unique<Signal<std::string>>();
  // No source has index 99, so it means that nothing has won.
  std::size_t winner = 99;
  auto body = [&]() -> Task<> {
    auto got = co_await first_of(*first, *second);
    winner = got.index();
  };
  Task<> rest = body();
  first.reset();
  EXPECT_FALSE(rest.is_done());
  EXPECT_FALSE(rest.is_cancelled());
  second->emit("still here");
  EXPECT_TRUE(rest.is_done());
  // The index is the place in the argument list; losing the first source does not shift it.
  EXPECT_EQ(winner, 1u);

  first = std::make_unique<Signal<>>();
  winner = 99;
  Task<> none = body();
  first.reset();
  // The second loss takes the count of live sources from 1 to 0, which cancels the wait.
  second.reset();
  EXPECT_TRUE(none.is_cancelled());
  EXPECT_EQ(winner, 99u);
}

}  // namespace
}  // namespace qv

// `co_await qv::first_of(a, b, ...)`: waits for whichever of several signals and timers comes first.
//
//   qv::Timer& patience = tree->create_timer(5.0);
//   auto got = co_await qv::first_of(hub->group_ok, hub->social_error, patience);
//   if (got.index() == 1) show(std::get<1>(got));  // the error's code
//
// Each source is a Signal or a Timer made by SceneTree::create_timer. The result is a std::variant whose
// index is the source that fired first and whose alternative holds that source's values as `co_await` on it
// alone would give them (std::monostate for a Signal<> or a Timer). The moment one fires, the others are let
// go: later emits pass the coroutine by, and the timers among them are stopped, so they never fire.
//
// A timer passed as `tree.timer(s)` (a bare Signal<>) works too, but is not stopped when another source
// wins; pass the Timer itself for that.
//
// A source destroyed during the wait can no longer win; the wait goes on for the others. When every source
// is gone, the coroutine is cancelled, as one awaiting a destroyed signal is. A bound coroutine whose owner
// is freed is cancelled when the wait ends, as with every awaitable.
#pragma once

#include <coroutine>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/timer.h"

namespace qv {

namespace detail {

// What winning source S yields: what `co_await` on it alone would.
template <class S>
struct FirstOfValue;
template <>
struct FirstOfValue<Signal<>> {
  using type = std::monostate;
};
template <class A>
struct FirstOfValue<Signal<A>> {
  using type = std::decay_t<A>;
};
template <class A, class B, class... Rest>
struct FirstOfValue<Signal<A, B, Rest...>> {
  using type = std::tuple<std::decay_t<A>, std::decay_t<B>, std::decay_t<Rest>...>;
};
template <>
struct FirstOfValue<Timer> {
  using type = std::monostate;
};

}  // namespace detail

template <class... Sources>
class FirstOf {
  static_assert(sizeof...(Sources) > 0, "first_of needs at least one source");

 public:
  using Result = std::variant<typename detail::FirstOfValue<Sources>::type...>;

  explicit FirstOf(Sources&... sources) : _sources(sources...) {}
  FirstOf(const FirstOf&) = delete;
  FirstOf& operator=(const FirstOf&) = delete;
  // The awaiting frame is destroyed mid-wait (its owner died, or the wait was cancelled): nothing may call
  // back into it.
  ~FirstOf() { let_go(); }

  bool await_ready() const noexcept { return false; }
  template <class P>
  requires std::is_base_of_v<PromiseBase, P>
  void await_suspend(std::coroutine_handle<P> h) {
    _waiter = resumable_of(h);
    _live = sizeof...(Sources);
    [this]<std::size_t... I>(std::index_sequence<I...>) {
      (enter<I>(std::get<I>(_sources)), ...);
    }
    (std::index_sequence_for<Sources...>{});
  }
  Result await_resume() { return std::move(*_result); }

 private:
  template <std::size_t I, class... Args>
  void enter(Signal<Args...>& signal) {
    // NOTE: the hooks call back into this awaiter, which lives in the suspended frame; the destructor cuts
    // them before the frame goes away.
    _hooks.push_back(signal.connect_watching(
        [this](const Args&... args) {
          let_go();
          _result.emplace(std::in_place_index<I>, args...);
          resume(_waiter);  // may free the frame and this awaiter with it: nothing after this
        },
        [this] { lost_one(); }));
  }
  template <std::size_t I>
  void enter(Timer& timer) {
    _timers.emplace_back(&timer);
    enter<I>(timer.timeout);
  }

  // A source was destroyed before it fired.
  void lost_one() {
    if (--_live > 0 || _over) return;
    _over = true;
    cancel(_waiter);  // may free the frame and this awaiter with it: nothing after this
  }

  void let_go() {
    _over = true;
    for (Connection& hook : _hooks)
      hook.disconnect();
    _hooks.clear();
    for (Weak<Timer>& timer : _timers) {
      if (Timer* t = timer.get()) t->stop();
    }
    _timers.clear();
  }

  std::tuple<Sources&...> _sources;
  std::vector<Connection> _hooks;
  std::vector<Weak<Timer>> _timers;
  std::optional<Result> _result;
  Resumable _waiter;
  std::size_t _live = 0;
  bool _over = false;
};

template <class... Sources>
FirstOf<Sources...> first_of(Sources&... sources) {
  return FirstOf<Sources...>(sources...);
}

}  // namespace qv

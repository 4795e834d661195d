// Signal<Args...>: many listeners of one event.
//
// `connect(receiver, fn)` ties a connection to the receiver's lifetime: once the receiver is freed the
// function is never called again. `connect_once(receiver, fn)` does the same for the next emit only: the
// connection cuts itself before `fn` runs, so an emit from inside `fn` does not reach it again.
// `emit(args...)` calls the live connections in the order they were made. It is safe for a listener to
// connect, disconnect, free a receiver or destroy the signal's owner from inside an emit: connections made
// during an emit are first called by the next one, and a disconnected one is skipped at once.
//
// `co_await signal` suspends the coroutine until the next emit and yields the emitted values (nothing for
// Signal<>, the value for one argument, a tuple for more). To wait for whichever of several signals and
// timers comes first, see first_of.h.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/task.h"

namespace qv {

struct SlotState {
  bool connected = true;
};

template <class... Sources>
class FirstOf;

// A handle to one connection; it does not keep the connection alive and may outlive the signal.
class Connection {
 public:
  Connection() = default;
  explicit Connection(std::weak_ptr<SlotState> slot) : _slot(std::move(slot)) {}
  void disconnect() {
    if (auto s = _slot.lock()) s->connected = false;
  }
  bool is_connected() const {
    auto s = _slot.lock();
    return s && s->connected;
  }

 private:
  std::weak_ptr<SlotState> _slot;
};

template <class... Args>
class Signal {
  using Values = std::tuple<std::decay_t<Args>...>;

  struct Slot : SlotState {
    std::function<void(const Args&...)> fn;
    std::weak_ptr<const Liveness> receiver;
    bool bound = false;
    bool once = false;
    // Called if the signal is destroyed while this slot is still connected.
    std::function<void()> gone;
    // An awaiting coroutine instead of a function: where the values go and whom to resume.
    std::optional<Values>* result = nullptr;
    Resumable waiter;
  };
  struct State {
    std::vector<std::shared_ptr<Slot>> slots;
    int emitting = 0;
    bool has_dead = false;
  };

 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    // Coroutines still waiting for this signal can never be resumed; cancel them so their frames are freed.
    auto state = std::move(_state);
    if (!state) return;
    for (auto& slot : state->slots) {
      if (!slot->connected) continue;
      if (slot->waiter) {
        slot->connected = false;
        cancel(slot->waiter);
      } else if (slot->gone) {
        slot->connected = false;
        auto gone = std::move(slot->gone);
        gone();
      }
    }
  }

  Connection connect(const Object& receiver, std::function<void(const Args&...)> fn) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(fn);
    slot->receiver = receiver.liveness();
    slot->bound = true;
    state().slots.push_back(slot);
    return Connection(slot);
  }

  // Like connect, for the next emit only.
  Connection connect_once(const Object& receiver, std::function<void(const Args&...)> fn) {
    Connection c = connect(receiver, std::move(fn));
    state().slots.back()->once = true;
    return c;
  }

  // A connection with no receiver: it lives as long as the signal (for owners wiring their own children).
  Connection connect(std::function<void(const Args&...)> fn) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(fn);
    state().slots.push_back(slot);
    return Connection(slot);
  }

  // Drops every connection of `receiver`.
  void disconnect(const Object& receiver) {
    if (!_state) return;
    auto token = receiver.liveness().lock();
    for (auto& slot : _state->slots) {
      if (slot->bound && slot->receiver.lock() == token) slot->connected = false;
    }
    _state->has_dead = true;
    compact(*_state);
  }

  int connection_count() const {
    int n = 0;
    if (_state) {
      for (auto& slot : _state->slots)
        n += is_live(*slot) ? 1 : 0;
    }
    return n;
  }

  void emit(const Args&... args) {
    if (!_state) return;
    // NOTE: the listeners may destroy this signal; the state stays alive through the local reference.
    std::shared_ptr<State> state = _state;
    state->emitting++;
    const size_t count = state->slots.size();
    for (size_t i = 0; i < count; ++i) {
      std::shared_ptr<Slot> slot = state->slots[i];
      if (!is_live(*slot)) {
        state->has_dead = true;
        continue;
      }
      if (slot->waiter) {
        slot->connected = false;
        state->has_dead = true;
        slot->result->emplace(args...);
        resume(slot->waiter);
      } else {
        if (slot->once) {
          slot->connected = false;
          state->has_dead = true;
        }
        slot->fn(args...);
      }
    }
    state->emitting--;
    compact(*state);
  }

  struct Awaiter {
    Signal& signal;
    std::optional<Values> values;
    std::weak_ptr<Slot> slot;

    Awaiter(Signal& s) : signal(s) {}
    Awaiter(const Awaiter&) = delete;
    ~Awaiter() {
      if (auto s = slot.lock()) s->connected = false;
    }
    bool await_ready() const noexcept { return false; }
    template <class P>
    requires std::is_base_of_v<PromiseBase, P>
    void await_suspend(std::coroutine_handle<P> h) {
      auto s = std::make_shared<Slot>();
      s->result = &values;
      s->waiter = resumable_of(h);
      signal.state().slots.push_back(s);
      slot = s;
    }
    auto await_resume() {
      if constexpr (sizeof...(Args) == 0) {
        return;
      } else if constexpr (sizeof...(Args) == 1) {
        return std::get<0>(std::move(*values));
      } else {
        return std::move(*values);
      }
    }
  };

  Awaiter operator co_await() { return Awaiter(*this); }

 private:
  template <class... Sources>
  friend class FirstOf;

  // A receiverless connection that also hears of the signal's destruction, for awaitables that wait on
  // several sources and must know when one of them can no longer fire.
  Connection connect_watching(std::function<void(const Args&...)> fn, std::function<void()> gone) {
    Connection c = connect(std::move(fn));
    state().slots.back()->gone = std::move(gone);
    return c;
  }

  static bool is_live(const Slot& slot) {
    return slot.connected && (!slot.bound || !slot.receiver.expired());
  }

  State& state() {
    if (!_state) _state = std::make_shared<State>();
    return *_state;
  }

  static void compact(State& state) {
    if (state.emitting > 0 || !state.has_dead) return;
    std::erase_if(state.slots, [](const std::shared_ptr<Slot>& s) { return !is_live(*s); });
    state.has_dead = false;
  }

  std::shared_ptr<State> _state;
};

}  // namespace qv

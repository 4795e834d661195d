// Task<T>: the engine's coroutine.
//
// A Task starts at once and runs until its first co_await, like an ordinary call that can wait. Awaitables
// are signals, tree timers, the next frame, HTTP requests and other Tasks. Dropping the Task object does not
// stop the coroutine: it runs on and frees itself when it ends (that is how "not awaited" calls are written).
//
// Ownership. A member coroutine of an Object binds to that object automatically (C++ hands `*this` to the
// promise constructor); a lambda or free function binds with `co_await qv::bind(owner)`. A bound coroutine is
// never resumed after its owner is freed: when its wait ends it is cancelled instead, its frame is destroyed,
// and a coroutine awaiting it is cancelled in turn.
//
// Exceptions. Errors travel as Result values; an exception that escapes a coroutine is a bug, and it is
// treated as one in every build: it is logged once, under the owner's tag, where it escapes; the coroutine
// ends as failed (`is_failed()`); and a coroutine awaiting it, now or later, is cancelled (and its own
// awaiter in turn) rather than resumed with a value nobody made. Nothing else stops: other coroutines and the
// frame loop run on, so one broken screen does not take the app down with it.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/object.h"

namespace qv {

class PromiseBase;

// A suspended coroutine of ours, with the promise that knows whether it may still be resumed.
struct Resumable {
  std::coroutine_handle<> handle;
  PromiseBase* promise = nullptr;

  explicit operator bool() const { return static_cast<bool>(handle); }
};

// Resumes `r` if its owner is alive, else cancels it. Every awaitable of the engine ends a wait through here.
void resume(Resumable r);
// Marks `r` as never to be resumed, frees its frame if nobody holds its Task, and cancels whoever awaits it.
void cancel(Resumable r);

class PromiseBase {
 public:
  void bind_to(const Object& owner) {
    _owner = owner.liveness();
    _bound = true;
    _tag = owner.log_tag();
  }
  bool can_resume() const {
    if (_cancelled) return false;
    if (!_bound) return true;
    const auto owner = _owner.lock();
    return owner && !owner->retired;
  }
  bool is_done() const { return _done; }
  bool is_cancelled() const { return _cancelled; }
  bool is_failed() const { return _failed; }

  void log_exception() noexcept;

 protected:
  template <class P>
  friend struct FinalAwaiter;
  template <class T>
  friend class Task;
  friend void cancel(Resumable r);
  template <class T>
  friend struct TaskAwaiter;

  std::weak_ptr<const Liveness> _owner;
  bool _bound = false;
  bool _done = false;
  bool _cancelled = false;
  bool _failed = false;     // ended by an exception
  bool _detached = false;   // the Task object is gone; the frame frees itself
  Resumable _continuation;  // the coroutine awaiting this one
  Resumable _self;
  std::string _tag = "task";
};

template <class P>
struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    // NOTE: every action below may free this frame (directly, or by cancelling the awaiter whose frame holds
    // our Task); nothing is read from the promise after the copies.
    PromiseBase& p = h.promise();
    p._done = true;
    const bool failed = p._failed;
    Resumable next = p._continuation;
    if (p._detached) h.destroy();
    if (next) {
      if (!failed && next.promise->can_resume()) return next.handle;
      cancel(next);
    }
    return std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

template <class T>
class TaskPromise;

template <class T = void>
class Task {
 public:
  using promise_type = TaskPromise<T>;

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> h) : _h(h) {}
  Task(Task&& other) noexcept : _h(std::exchange(other._h, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      _h = std::exchange(other._h, {});
    }
    return *this;
  }
  ~Task() { release(); }

  bool is_done() const { return !_h || _h.promise().is_done(); }
  bool is_cancelled() const { return _h && _h.promise().is_cancelled(); }
  // Ended by an exception (see above).
  bool is_failed() const { return _h && _h.promise().is_failed(); }
  // The result of a finished task (a default value while it runs, or when it was cancelled or failed).
  T result() const requires(!std::is_void_v<T>) {
    if (_h && _h.promise()._value) return *_h.promise()._value;
    return T{};
  }

  auto operator co_await() && noexcept;
  auto operator co_await() & noexcept;

 private:
  template <class U>
  friend struct TaskAwaiter;

  void release() {
    if (!_h) return;
    auto& p = _h.promise();
    p._continuation = {};
    if (p._done || p._cancelled) {
      _h.destroy();
    } else {
      p._detached = true;
    }
    _h = {};
  }

  std::coroutine_handle<promise_type> _h;
};

template <class T>
class TaskPromiseCommon : public PromiseBase {
 public:
  TaskPromiseCommon() = default;
  // A member coroutine (or a function whose first parameter is an Object) binds to that object.
  template <class First, class... Rest>
  explicit TaskPromiseCommon(First& first, Rest&...) {
    if constexpr (std::is_base_of_v<Object, std::remove_cvref_t<First>>) bind_to(first);
  }

  std::suspend_never initial_suspend() noexcept { return {}; }
  FinalAwaiter<TaskPromise<T>> final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept {
    log_exception();
    this->_failed = true;
  }
};

template <class T>
class TaskPromise : public TaskPromiseCommon<T> {
 public:
  using TaskPromiseCommon<T>::TaskPromiseCommon;
  Task<T> get_return_object() {
    auto h = std::coroutine_handle<TaskPromise>::from_promise(*this);
    this->_self = {h, this};
    return Task<T>(h);
  }
  template <class U>
  void return_value(U&& value) {
    _value.emplace(std::forward<U>(value));
  }
  std::optional<T> _value;
};

template <>
class TaskPromise<void> : public TaskPromiseCommon<void> {
 public:
  using TaskPromiseCommon<void>::TaskPromiseCommon;
  Task<void> get_return_object() {
    auto h = std::coroutine_handle<TaskPromise>::from_promise(*this);
    _self = {h, this};
    return Task<void>(h);
  }
  void return_void() {}
};

template <class T>
struct TaskAwaiter {
  std::coroutine_handle<TaskPromise<T>> h;

  bool await_ready() const noexcept { return !h || (h.promise()._done && !h.promise()._failed); }
  template <class P>
  requires std::is_base_of_v<PromiseBase, P>
  void await_suspend(std::coroutine_handle<P> awaiting) noexcept {
    // A task that failed before it was awaited: the awaiter goes as it would had it waited. NOTE: this may
    // free the awaiting frame, which holds this awaiter; nothing may follow.
    if (h.promise()._failed) {
      cancel(Resumable{awaiting, &awaiting.promise()});
      return;
    }
    h.promise()._continuation = {awaiting, &awaiting.promise()};
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) {
      if (h && h.promise()._value) return std::move(*h.promise()._value);
      return T{};
    }
  }
};

template <class T>
auto Task<T>::operator co_await() && noexcept {
  return TaskAwaiter<T>{_h};
}
template <class T>
auto Task<T>::operator co_await() & noexcept {
  return TaskAwaiter<T>{_h};
}

// `co_await qv::bind(owner)`: from here on the coroutine is never resumed once `owner` is freed.
struct BindAwaiter {
  const Object& owner;
  bool await_ready() const noexcept { return false; }
  template <class P>
  requires std::is_base_of_v<PromiseBase, P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    h.promise().bind_to(owner);
    return false;
  }
  void await_resume() const noexcept {}
};

inline BindAwaiter bind(const Object& owner) {
  return BindAwaiter{owner};
}

// Helper for awaitables: the Resumable of the coroutine that is suspending.
template <class P>
requires std::is_base_of_v<PromiseBase, P> Resumable resumable_of(std::coroutine_handle<P> h) {
  return Resumable{h, &h.promise()};
}

}  // namespace qv

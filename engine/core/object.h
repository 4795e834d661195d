// Object and Weak: how the engine keeps pointers to things it does not own.
//
// Every node and every plain object of the app derives from Object, which carries a liveness token. Weak<T>
// holds a pointer together with a weak reference to that token and reads as null once the object is gone, so
// signal connections, coroutines and timers that outlive their target never touch freed memory.
#pragma once

#include <memory>
#include <string>

namespace qv {

// The token an Object shares with everyone who watches it. It is alive exactly as long as the Object.
// `retired` is set once the object is on its way to being freed (a node taken out by queue_free): it still
// exists until the end of the frame, but a coroutine bound to it is not resumed into it any more.
struct Liveness {
  bool retired = false;
};

class Object {
 public:
  Object() : _liveness(std::make_shared<Liveness>()) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::weak_ptr<const Liveness> liveness() const { return _liveness; }

  // The tag of log lines about this object (a task that dies of an exception logs under it).
  virtual std::string log_tag() const { return "object"; }

 protected:
  // Marks the object dead before its destructor has run to the end: a derived destructor calls this first so
  // that watchers see it as gone while its members are torn down.
  void expire() { _liveness.reset(); }
  // Marks the object as going: it stays valid for Weak, but bound coroutines are cancelled at their next
  // wake.
  void retire() {
    if (_liveness) _liveness->retired = true;
  }

 private:
  std::shared_ptr<Liveness> _liveness;
};

template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(std::nullptr_t) {}
  Weak(T* object) : _ptr(object) {
    if (object) _token = static_cast<const Object*>(object)->liveness();
  }
  template <class U>
  requires std::convertible_to<U*, T*> Weak(const Weak<U>& other)
      : _ptr(other.get()), _token(other.token()) {}

  // Null once the object is freed. Check at every use; never keep the raw pointer past the current call.
  T* get() const { return _token.expired() ? nullptr : _ptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool is_alive() const { return get() != nullptr; }

  void reset() {
    _ptr = nullptr;
    _token.reset();
  }
  const std::weak_ptr<const Liveness>& token() const { return _token; }

  friend bool operator==(const Weak& a, const Weak& b) { return a.get() == b.get(); }
  friend bool operator==(const Weak& a, const T* b) { return a.get() == b; }

 private:
  T* _ptr = nullptr;
  std::weak_ptr<const Liveness> _token;
};

template <class T>
Weak<T> weak(T* object) {
  return Weak<T>(object);
}

}  // namespace qv

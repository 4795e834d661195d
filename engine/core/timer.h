// A one-shot timer of the scene tree, made by SceneTree::create_timer. It emits `timeout` once when it comes
// due and is freed right after; `stop()` frees it without emitting (coroutines awaiting it are cancelled).
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qv {

class Timer : public Object {
 public:
  Timer(double due_s, ProcessMode mode) : _due_s(due_s), _mode(mode) {}

  // The tree time (real time for `Always`) at which it fires.
  double due() const { return _due_s; }
  ProcessMode mode() const { return _mode; }
  void stop() { _stopped = true; }
  bool is_stopped() const { return _stopped; }

  Signal<> timeout;

 private:
  double _due_s;
  ProcessMode _mode;
  bool _stopped = false;
};

}  // namespace qv

// Tweens: a value animated over tree time with the usual easings.
//
// A tween is a sequence of steps (a value change, a wait, a call); steps added after `set_parallel()` or
// `parallel()` run together with the step before them. The tree owns its tweens and advances them each frame;
// one bound to a node stops for good when that node is freed and pauses with it.
//
//   auto& tw = tree.create_tween(this);
//   tw.tween_method([w = qv::weak(label)](double a) { if (w) w->set_opacity(a); }, 0.0, 1.0, 0.3)
//       .set_trans(qv::Trans::Sine).set_ease(qv::Ease::Out);
//   co_await tw.finished;
#pragma once

#include <functional>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"

namespace qv {

enum class Trans { Linear, Sine, Quad, Cubic, Quart, Quint, Expo, Circ, Back, Elastic, Bounce };
enum class Ease { In, Out, InOut, OutIn };

// The eased fraction for `t` in [0, 1] (clamped); ease(0) is 0 and ease(1) is 1 for every curve.
double ease(double t, Trans trans, Ease ease);

class Tween : public Object {
 public:
  struct Step {
    std::function<void(double)> set;  // receives the eased value
    std::function<void()> call;
    double from = 0, to = 0;
    double duration_s = 0;
    double delay_s = 0;
    Trans trans = Trans::Linear;
    Ease ease = Ease::InOut;
    bool with_previous = false;
    double elapsed_s = 0;
    bool started = false;
    bool done = false;

    Step& set_trans(Trans t) {
      trans = t;
      return *this;
    }
    Step& set_ease(Ease e) {
      ease = e;
      return *this;
    }
    Step& set_delay(double seconds) {
      delay_s = seconds;
      return *this;
    }
  };

  explicit Tween(Node* bound);

  // NOTE: a Step reference is valid until the next step is added; set its options right away.
  Step& tween_method(std::function<void(double)> set, double from, double to, double duration_s);
  Step& tween_interval(double duration_s);
  Step& tween_callback(std::function<void()> call);

  // Steps added from now on run at the same time as the one before them.
  Tween& set_parallel(bool on = true) {
    _parallel_all = on;
    return *this;
  }
  // Only the next step added runs with the one before it.
  Tween& parallel() {
    _parallel_next = true;
    return *this;
  }
  // Plays the whole sequence this many times; 0 repeats until killed.
  Tween& set_loops(int loops) {
    _loops = loops;
    return *this;
  }
  Tween& set_process_mode(ProcessMode mode) {
    _mode = mode;
    return *this;
  }
  // Default for steps added afterwards.
  Tween& set_trans(Trans t) {
    _trans = t;
    return *this;
  }
  Tween& set_ease(Ease e) {
    _ease = e;
    return *this;
  }

  void kill() { _killed = true; }
  bool is_running() const { return !_killed && !_finished; }

  // Advances by `dt_s` of tree time; the tree calls it. Returns false once the tween has ended.
  bool advance(double dt_s, bool tree_paused);

  Signal<> finished;

 private:
  Step& add(Step step);
  void restart_steps();

  Weak<Node> _bound;
  bool _has_bound = false;
  std::vector<Step> _steps;
  size_t _group_start = 0;  // first step of the group that runs now
  bool _parallel_all = false;
  bool _parallel_next = false;
  int _loops = 1;
  int _loops_done = 0;
  ProcessMode _mode = ProcessMode::Inherit;
  Trans _trans = Trans::Linear;
  Ease _ease = Ease::InOut;
  bool _killed = false;
  bool _finished = false;
};

}  // namespace qv

/*
 * Computes eased fractions and plays a tween's list of steps over time. The tween_ methods build a
 * step and pass it to add(), which decides whether it joins the group of the step before it.
 * advance() then runs group after group from _group_start, carrying unused time onward, and at the
 * end of the list restarts it for another loop or emits `finished`. Callbacks run in the middle of
 * this and may add steps or end the tween.
 */
#include "engine/core/tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {
namespace {

double ease_in(double t, Trans trans) {
  using std::numbers::pi;
  switch (trans) {
    case Trans::Linear:
      return t;
    case Trans::Sine:
      return 1 - std::cos(t * pi / 2);
    case Trans::Quad:
      return t * t;
    case Trans::Cubic:
      return t * t * t;
    case Trans::Quart:
      return t * t * t * t;
    case Trans::Quint:
      return t * t * t * t * t;
    case Trans::Expo:
      // At 0 the formula gives about -0.00002, so an exact 0 is returned instead; at 1 the
      // correction term vanishes and the result is 1.
      return t == 0 ? 0 : std::pow(2, 10 * (t - 1)) - 0.001 * (1 - t);
    case Trans::Circ:
      return 1 - std::sqrt(std::max(0.0, 1 - t * t));
    case Trans::Back: {
      const double s = 1.70158;
      return t * t * ((s + 1) * t - s);
    }
    case Trans::Elastic: {
      if (t == 0 || t == 1) return t;
      const double p = 0.3;
      return -std::pow(2, 10 * (t - 1)) * std::sin(((t - 1) - p / 4) * (2 * pi) / p);
    }
    case Trans::Bounce: {
      // The "in" bounce is the mirrored "out" bounce.
      double u = 1 - t;
      double out;
      // 7.5625 is 2.75 squared, so the arcs meet at 1: u = 1 / 2.75 gives 1, and u = 2 / 2.75
      // gives 0.25 + 0.75.
      if (u < 1 / 2.75) {
        out = 7.5625 * u * u;
      } else if (u < 2 / 2.75) {
        u -= 1.5 / 2.75;
        out = 7.5625 * u * u + 0.75;
      } else if (u < 2.5 / 2.75) {
        u -= 2.25 / 2.75;
        out = 7.5625 * u * u + 0.9375;
      } else {
        u -= 2.625 / 2.75;
        out = 7.5625 * u * u + 0.984375;
      }
      return 1 - out;
    }
  }
  return t;
}

// Taken out of the tree by queue_free, it or an ancestor, and not freed yet: its tweens run to the end of
// the frame as they did while it was in the tree.
bool leaving(const Node& node) {
  if (node.is_inside_tree()) return false;
  for (const Node* at = &node; at; at = at->parent()) {
    if (at->is_queued_for_deletion()) return true;
  }
  return false;
}

}  // namespace

double ease(double t, Trans trans, Ease e) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0 || t == 1) return t;
  switch (e) {
    case Ease::In:
      return ease_in(t, trans);
    case Ease::Out:
      return 1 - ease_in(1 - t, trans);
    case Ease::InOut:
      // Each half plays the curve at double speed and half height, meeting at 0.5: with Quad, 0.25
      // gives 0.25 / 2 = 0.125 and 0.75 gives 1 - 0.125 = 0.875.
      return t < 0.5 ? ease_in(2 * t, trans) / 2 : 1 - ease_in(2 - 2 * t, trans) / 2;
    case Ease::OutIn:
      return t < 0.5 ? (1 - ease_in(1 - 2 * t, trans)) / 2 : 0.5 + ease_in(2 * t - 1, trans) / 2;
  }
  return t;
}

Tween::Tween(Node* bound) : _bound(bound), _has_bound(bound != nullptr) {}

Tween::Step& Tween::add(Step step) {
  // The first step has nothing to join, so it starts a group even after parallel().
  step.with_previous = !_steps.empty() && (_parallel_all || _parallel_next);
  _parallel_next = false;
  _steps.push_back(std::move(step));
  return _steps.back();
}

Tween::Step& Tween::tween_method(std::function<void(double)> set, double from, double to, double duration_s) {
  Step s;
  s.set = std::move(set);
  s.from = from;
  s.to = to;
  s.duration_s = std::max(0.0, duration_s);
  s.trans = _trans;
  s.ease = _ease;
  return add(std::move(s));
}

Tween::Step& Tween::tween_interval(double duration_s) {
  Step s;
  s.duration_s = std::max(0.0, duration_s);
  return add(std::move(s));
}

Tween::Step& Tween::tween_callback(std::function<void()> call) {
  Step s;
  s.call = std::move(call);
  return add(std::move(s));
}

void Tween::restart_steps() {
  for (auto& s : _steps) {
    s.elapsed_s = 0;
    s.started = false;
    s.done = false;
  }
  _group_start = 0;
}

bool Tween::advance(double dt_s, bool tree_paused) {
  if (_killed || _finished) return false;
  // An empty weak reference alone can't tell a freed node from a tween that was never bound;
  // _has_bound does. Ending here emits no `finished`.
  if (_has_bound && !_bound) {
    _killed = true;
    return false;
  }
  bool runs = true;
  if (_mode == ProcessMode::Pausable) {
    runs = !tree_paused;
  } else if (_mode == ProcessMode::Inherit) {
    runs = _has_bound && !leaving(*_bound) ? _bound->can_process() : !tree_paused;
  }
  if (!runs) return true;

  Weak<Tween> self(this);
  double left = dt_s;
  // Each pass runs one group of parallel steps; time left over when a group ends flows into the next one.
  for (int guard = 0; _group_start < _steps.size() && guard < 10000; ++guard) {
    size_t end = _group_start + 1;
    while (end < _steps.size() && _steps[end].with_previous)
      ++end;
    bool all_done = true;
    double leftover = left;
    for (size_t i = _group_start; i < end; ++i) {
      Step& s = _steps[i];
      if (s.done) continue;
      s.started = true;
      s.elapsed_s += left;
      const double total = s.delay_s + s.duration_s;
      if (s.elapsed_s >= s.delay_s) {
        if (s.call) {
          // The call is copied and the step marked done first, because the callback may add steps,
          // which can move _steps, or free the tween, and then `s` no longer refers to anything.
          auto call = s.call;
          s.done = true;
          call();
          if (!self || _killed) return false;
        } else if (s.set) {
          double frac = s.duration_s > 0 ? (s.elapsed_s - s.delay_s) / s.duration_s : 1.0;
          _steps[i].set(s.from + (s.to - s.from) * ease(frac, s.trans, s.ease));
          if (!self || _killed) return false;
        }
      }
      Step& again = _steps[i];
      if (again.elapsed_s >= total) {
        again.done = true;
        // The slowest step decides what is left: with 1.25 s for parallel steps of 1 s and 0.5 s,
        // min(0.25, 0.75) passes 0.25 s to the next group.
        leftover = std::min(leftover, again.elapsed_s - total);
      } else {
        all_done = false;
      }
    }
    if (!all_done) return true;
    _group_start = end;
    left = leftover;
    if (_group_start >= _steps.size()) {
      ++_loops_done;
      if ((_loops == 0 || _loops_done < _loops) && !_steps.empty()) {
        restart_steps();
        // A loop that used up the frame exactly waits for the next one; going on with no time
        // would already set the new loop's starting values.
        if (left <= 0) return true;
      }
    }
  }
  if (_group_start < _steps.size()) return true;
  _finished = true;
  finished.emit();
  return false;
}

}  // namespace qv

#include "engine/core/scene_tree.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv {

SceneTree::SceneTree() : _root(std::make_unique<Node>("root")) {
  _root->set_process_mode(ProcessMode::Pausable);
  _root->propagate_enter(this);
  _root->propagate_ready();
}

SceneTree::~SceneTree() {
  // Waiting coroutines are cancelled while the nodes they may refer to still exist.
  for (auto& r : _next_frame)
    cancel(r);
  _next_frame.clear();
  free_taken();
  _timers.clear();
  _tweens.clear();
  _root->propagate_exit();
  _root.reset();
}

Json SceneTree::get_meta(const std::string& key, Json fallback) const {
  auto it = _meta.find(key);
  return it == _meta.end() ? fallback : *it;
}

Timer& SceneTree::create_timer(double seconds, ProcessMode mode) {
  const double now = mode == ProcessMode::Always ? _real_time_s : _time_s;
  _timers.push_back(std::make_unique<Timer>(now + std::max(0.0, seconds), mode));
  return *_timers.back();
}

Tween& SceneTree::create_tween(Node* bound) {
  _tweens.push_back(std::make_unique<Tween>(bound));
  return *_tweens.back();
}

void SceneTree::collect(Node* node, std::vector<Weak<Node>>& out) {
  out.emplace_back(node);
  for (const auto& c : node->children())
    collect(c.get(), out);
}

void SceneTree::step(double dt_s) {
  _in_frame = true;
  ++_frame;
  _real_time_s += dt_s;
  if (!_paused) _time_s += dt_s;

  frame_started.emit(dt_s);

  _walk.clear();
  collect(_root.get(), _walk);
  for (size_t i = 0; i < _walk.size(); ++i) {
    Node* n = _walk[i].get();
    if (n && n->_tree == this && n->_processing && n->can_process()) n->process(dt_s);
  }
  _walk.clear();

  run_timers();
  run_tweens(dt_s);
  run_next_frame();
  run_frees();
  if (_scene_pending) swap_scene();
  _in_frame = false;

  frame_ended.emit(dt_s);
}

void SceneTree::run_timers() {
  bool any_due = false;
  for (auto& t : _timers) {
    const double now = t->mode() == ProcessMode::Always ? _real_time_s : _time_s;
    if (t->is_stopped() || t->due() <= now) any_due = true;
  }
  if (!any_due) return;
  // Take the due timers out first: a timeout handler may make new timers.
  std::vector<std::unique_ptr<Timer>> due;
  std::erase_if(_timers, [&](std::unique_ptr<Timer>& t) {
    const double now = t->mode() == ProcessMode::Always ? _real_time_s : _time_s;
    if (!t->is_stopped() && t->due() > now) return false;
    due.push_back(std::move(t));
    return true;
  });
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due() < b->due(); });
  for (auto& t : due) {
    if (!t->is_stopped()) t->timeout.emit();
  }
}

void SceneTree::run_tweens(double dt_s) {
  if (_tweens.empty()) return;
  // Tweens made during this pass start next frame.
  const size_t count = _tweens.size();
  bool ended = false;
  for (size_t i = 0; i < count; ++i) {
    if (!_tweens[i]->advance(dt_s, _paused)) ended = true;
  }
  if (ended) {
    std::erase_if(_tweens, [](const std::unique_ptr<Tween>& t) { return !t->is_running(); });
  }
}

void SceneTree::run_next_frame() {
  if (_next_frame.empty()) return;
  _next_frame_running.swap(_next_frame);
  for (auto& r : _next_frame_running)
    resume(r);
  _next_frame_running.clear();
}

void SceneTree::take_for_free(Node* node) {
  if (node == _root.get()) {
    _root_freed = true;
    return;
  }
  // Marked before it leaves, so that exit hooks freeing nodes under it find the tree that will free them.
  node->_freed_by = this;
  std::unique_ptr<Node> owned = node->parent()->remove_child(node);
  // NOTE: null when the node's own exit hooks moved it elsewhere; it then lives on where they put it.
  if (!owned) {
    node->_freed_by = nullptr;
    node->_queued_free = false;
    return;
  }
  owned->retire_subtree();
  _freeing.push_back(std::move(owned));
}

void SceneTree::free_taken() {
  // Freeing a node may cancel coroutines that take further nodes out; those go in the same pass.
  while (!_freeing.empty()) {
    std::vector<std::unique_ptr<Node>> batch = std::move(_freeing);
    _freeing.clear();
    batch.clear();
  }
}

void SceneTree::run_frees() {
  free_taken();
  if (_root_freed) {
    _root_freed = false;
    quit(_exit_code);
  }
}

void SceneTree::change_scene(SceneFactory make) {
  _scene_factory = std::move(make);
  if (_in_frame) {
    _scene_pending = true;
  } else {
    swap_scene();
  }
}

void SceneTree::reload_current_scene() {
  if (!_scene_factory) return;
  if (_in_frame) {
    _scene_pending = true;
  } else {
    swap_scene();
  }
}

void SceneTree::swap_scene() {
  _scene_pending = false;
  if (Node* old = _current_scene.get()) {
    // NOTE: the old scene's exit hooks and destructors may still emit (a socket client saying it closed);
    // every coroutine of the scene is retired first, so none of them is resumed into a scene half torn down.
    old->retire_subtree();
    if (Node* parent = old->parent()) parent->remove_child(old).reset();
  }
  _current_scene.reset();
  if (!_scene_factory) return;
  std::unique_ptr<Node> scene = _scene_factory();
  if (scene) _current_scene = Weak<Node>(_root->add_child(std::move(scene)));
}

void SceneTree::push_input(InputEvent& event) {
  _walk.clear();
  collect(_root.get(), _walk);
  for (size_t i = _walk.size(); i-- > 0 && !event.handled;) {
    Node* n = _walk[i].get();
    if (n && n->_tree == this && n->_processing && n->can_process()) n->input(event);
  }
  _walk.clear();
}

void SceneTree::quit(int exit_code) {
  _quitting = true;
  _exit_code = exit_code;
}

bool SceneTree::run_until(const std::function<bool()>& done, double limit_s, double dt_s) {
  double stepped = 0;
  while (!_quitting) {
    if (done()) return true;
    if (stepped >= limit_s) return false;
    step(dt_s);
    stepped += dt_s;
  }
  return done();
}

bool SceneTree::run_until_realtime(const std::function<bool()>& done, double limit_s, double fps) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto frame_length =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  auto last = start;
  while (!_quitting) {
    if (done()) return true;
    auto now = Clock::now();
    if (std::chrono::duration<double>(now - start).count() >= limit_s) return false;
    step(std::min(std::chrono::duration<double>(now - last).count(), 0.1));
    last = now;
    std::this_thread::sleep_until(now + frame_length);
  }
  return done();
}

int SceneTree::run(FrameLimiter& limiter) {
  using Clock = FrameLimiter::Clock;
  auto last = Clock::now();
  while (!_quitting) {
    const auto start = limiter.start_frame(Clock::now());
    if (start > Clock::now()) std::this_thread::sleep_until(start);
    const auto now = Clock::now();
    // A long stall (a debugger, a suspended laptop) counts as one tenth of a second, not as a jump.
    const double dt = std::min(std::chrono::duration<double>(now - last).count(), 0.1);
    last = now;
    step(dt);
  }
  return _exit_code;
}

int SceneTree::run(double fps) {
  FrameLimiter limiter(fps);
  return run(limiter);
}

}  // namespace qv

// SceneTree: the root node, the frame loop, time, pause, timers, tweens and the current scene.
//
// One frame (`step(dt)`) runs, in order:
//   frame_started (always, also while paused: sockets and requests poll here),
//   process(dt) of every node that may process, in tree order,
//   timers that came due, tweens, coroutines waiting for the next frame,
//   frees of the nodes queue_free took out of the tree, a pending scene reload,
//   frame_ended (the renderer draws here).
// Tree time advances only while the tree is not paused; timers and tweens in `Always` mode read real time.
// Tests drive the tree with fixed steps and `run_until`; the app runs `run()`, which steps with real time.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame_limiter.h"
#include "engine/core/input_event.h"
#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/timer.h"
#include "engine/core/tween.h"

namespace qv {

class SceneTree : public Object {
 public:
  SceneTree();
  ~SceneTree() override;

  // The root node, named "root"; it is always in the tree.
  Node* root() const { return _root.get(); }

  void set_paused(bool paused) { _paused = paused; }
  bool is_paused() const { return _paused; }

  // Seconds of tree time (stops while paused) and of real time (always runs) since the tree was made.
  double time() const { return _time_s; }
  double real_time() const { return _real_time_s; }
  uint64_t frame() const { return _frame; }

  // Runs one frame of `dt_s` seconds.
  void step(double dt_s);
  // Steps with `dt_s` until `done()` is true (true), the tree quits or `limit_s` of real time has been
  // stepped (false). `done` is checked before each frame.
  bool run_until(const std::function<bool()>& done, double limit_s, double dt_s = 1.0 / 60);
  // Like run_until, but each frame steps by the real time since the last one (paced at `fps`), for tests that
  // wait on real I/O: the limit is real seconds.
  bool run_until_realtime(const std::function<bool()>& done, double limit_s, double fps = 120);
  // Steps with the measured time between frames until quit; returns the exit code. Each frame starts when
  // `limiter` lets it (the loop sleeps until then).
  int run(FrameLimiter& limiter);
  // The same at most `fps` frames a second; 0 runs unpaced.
  int run(double fps = FrameLimiter::DEFAULT_FPS);

  void quit(int exit_code = 0);
  bool is_quitting() const { return _quitting; }
  int exit_code() const { return _exit_code; }

  // A one-shot timer in tree time (or real time in `Always` mode). Await it or connect to its `timeout`.
  Timer& create_timer(double seconds, ProcessMode mode = ProcessMode::Pausable);
  // `co_await tree.timer(0.5)`.
  Signal<>& timer(double seconds, ProcessMode mode = ProcessMode::Pausable) {
    return create_timer(seconds, mode).timeout;
  }
  // `co_await tree.next_frame()` resumes in the next frame, paused or not.
  struct NextFrame {
    SceneTree& tree;
    bool await_ready() const noexcept { return false; }
    template <class P>
    requires std::is_base_of_v<PromiseBase, P>
    void await_suspend(std::coroutine_handle<P> h) { tree._next_frame.push_back(resumable_of(h)); }
    void await_resume() const noexcept {}
  };
  NextFrame next_frame() { return NextFrame{*this}; }

  // A tween run by the tree; one bound to a node stops when the node is freed and pauses with it.
  Tween& create_tween(Node* bound = nullptr);

  // The current scene: a child of the root made by `make`. change_scene swaps at once when called outside a
  // frame, else at the end of the frame; reload_current_scene makes the scene anew from the same function at
  // the end of the frame. The engine-wide values below survive both.
  using SceneFactory = std::function<std::unique_ptr<Node>()>;
  void change_scene(SceneFactory make);
  void reload_current_scene();
  Node* current_scene() const { return _current_scene.get(); }

  // Engine-wide values: kept for the life of the tree, across scene reloads.
  void set_meta(const std::string& key, Json value) { _meta[key] = std::move(value); }
  Json get_meta(const std::string& key, Json fallback = nullptr) const;
  bool has_meta(const std::string& key) const { return _meta.contains(key); }
  void remove_meta(const std::string& key) { _meta.erase(key); }

  // Delivers an event to the nodes that may process, deepest and last first, until one marks it handled.
  void push_input(InputEvent& event);

  Signal<double> frame_started;
  Signal<double> frame_ended;

 private:
  friend class Node;
  void take_for_free(Node* node);
  void collect(Node* node, std::vector<Weak<Node>>& out);
  void run_timers();
  void run_tweens(double dt_s);
  void run_next_frame();
  void run_frees();
  void free_taken();
  void swap_scene();

  std::unique_ptr<Node> _root;
  bool _paused = false;
  double _time_s = 0;
  double _real_time_s = 0;
  uint64_t _frame = 0;
  bool _in_frame = false;
  bool _quitting = false;
  int _exit_code = 0;

  std::vector<std::unique_ptr<Timer>> _timers;
  std::vector<std::unique_ptr<Tween>> _tweens;
  std::vector<Resumable> _next_frame;
  std::vector<Resumable> _next_frame_running;
  std::vector<std::unique_ptr<Node>> _freeing;  // out of the tree already, freed at the end of the frame
  bool _root_freed = false;
  std::vector<Weak<Node>> _walk;  // reused every frame so an idle frame allocates nothing

  SceneFactory _scene_factory;
  Weak<Node> _current_scene;
  bool _scene_pending = false;

  Json _meta = Json::object();
};

}  // namespace qv

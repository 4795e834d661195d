// App: what main() runs. It owns the window, the canvas, the UI viewport and the audio server around the
// scene tree, starts Boot as the first scene, and each frame pumps the window's events, draws (the tree's
// 3D world views, then the UI over them: see WindowFrame) and swaps.
// Frames follow the display's vsync where the swap waits for it, else a frame limit (`fps`); a frame that
// would show what the window shows already is neither drawn nor swapped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/window_frame.h"
#include "engine/audio/audio_server.h"
#include "engine/core/frame_limiter.h"
#include "engine/core/scene_tree.h"
#include "engine/render/canvas.h"
#include "engine/render/window.h"
#include "engine/ui/viewport.h"

namespace qavrin {

class App {
 public:
  // At most `fps` frames a second where the display does not pace them (FrameLimiter's range). The first
  // scene is Boot (the launcher) unless `first_scene` makes another (a developer tool's).
  explicit App(double fps = qv::FrameLimiter::DEFAULT_FPS, qv::SceneTree::SceneFactory first_scene = {});
  ~App();

  // Runs until something quits the tree (or a stop signal arrives); returns the exit code. Logs the frames
  // drawn and their rate as it ends.
  int run();
  // Asks the app to quit at the start of the next frame; safe from a signal handler.
  static void request_stop();
  // Quits `seconds` after the first frame drawn with the home screen in place (0 quits right after it), so a
  // whole run can be timed and its memory read from outside.
  void set_quit_after(double seconds) { _quit_after_s = seconds; }

 private:
  void _on_frame_started();
  void _on_frame_ended();
  void _watch_vsync();
  void _quit_when_due();

  // Destroyed in reverse: the tree (and every node with it) goes before the viewport, canvas and window.
  std::unique_ptr<qv::render::Window> _window;
  std::unique_ptr<qv::render::Canvas> _canvas;
  qv::SceneTree _tree;
  std::unique_ptr<qv::audio::AudioServer> _audio;
  std::unique_ptr<qv::ui::Viewport> _ui;
  qv::FrameLimiter _limiter;
  WindowFrame _frame;
  bool _trusting_vsync = false;
  uint64_t _frames = 0;
  uint64_t _swaps = 0;  // frames that showed something new
  qv::FrameLimiter::Clock::time_point _first_frame{};
  qv::FrameLimiter::Clock::time_point _last_swap{};
  std::optional<double> _quit_after_s;
  std::optional<double> _home_shown_at_s;
};

}  // namespace qavrin

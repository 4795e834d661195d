// App: what main() runs. It owns the window, the canvas, the UI viewport and the audio server around the
// scene tree, starts Boot as the first scene, and each frame pumps the window's events, draws and swaps.
#pragma once

#include <memory>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/render/canvas.h"
#include "engine/render/window.h"
#include "engine/ui/viewport.h"

namespace qavrin {

class App {
 public:
  App();
  ~App();

  // Runs until something quits the tree (or a stop signal arrives); returns the exit code.
  int run();
  // Asks the app to quit at the start of the next frame; safe from a signal handler.
  static void request_stop();

 private:
  void _on_frame_started();
  void _on_frame_ended();

  // Destroyed in reverse: the tree (and every node with it) goes before the viewport, canvas and window.
  std::unique_ptr<qv::render::Window> _window;
  std::unique_ptr<qv::render::Canvas> _canvas;
  qv::SceneTree _tree;
  std::unique_ptr<qv::audio::AudioServer> _audio;
  std::unique_ptr<qv::ui::Viewport> _ui;
};

}  // namespace qavrin

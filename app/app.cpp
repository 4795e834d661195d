#include "app/app.h"

#include <csignal>

#include "engine/core/log.h"
#include "engine/os/sdl_events.h"
#include "engine/os/window_state.h"
#include "engine/render/color.h"
#include "engine/render/render_target.h"
#include "engine/render/stretch.h"
#include "shell/boot.h"

namespace qavrin {
namespace {

volatile std::sig_atomic_t g_stop = 0;

// The page background, the colour behind every screen before the first one draws.
constexpr const char* CLEAR_HEX = "2a1448";

}  // namespace

void App::request_stop() {
  g_stop = 1;
}

App::App() {
  if (auto window = qv::render::Window::create()) {
    _window = std::move(*window);
    if (auto canvas = qv::render::Canvas::create()) {
      _canvas = std::move(*canvas);
    } else {
      qv::log_error("app", "אין משטח ציור דו־ממדי: {}", canvas.error().message);
    }
  } else {
    // The app still runs without a window (a machine without a display driver): nothing is drawn.
    qv::log_error("app", "אין חלון: {}", window.error().message);
  }
  _audio = std::make_unique<qv::audio::AudioServer>(_tree);
  _ui = std::make_unique<qv::ui::Viewport>(_tree);
  _ui->set_design_size(qv::render::DESIGN_PORTRAIT);
  _tree.frame_started.connect(_tree, [this](double) { _on_frame_started(); });
  _tree.frame_ended.connect(_tree, [this](double) { _on_frame_ended(); });
}

App::~App() = default;

int App::run() {
  _tree.change_scene([] { return std::make_unique<Boot>(); });
  // A vsync'd swap paces the frames when there is a window; without one the tree paces itself.
  return _tree.run(_window ? 0 : 60);
}

void App::_on_frame_started() {
  if (g_stop) _tree.quit(0);
  qv::os::pump_events([this](qv::InputEvent& event) {
    if (!_ui->handle_input(event)) _tree.push_input(event);
  });
}

void App::_on_frame_ended() {
  if (!_window || !_canvas) return;
  _window->bind_framebuffer();
  qv::render::clear(qv::render::Color::from_hex(CLEAR_HEX));
  _ui->set_target(_window->drawable_size(), _window->content_scale());
  _ui->draw(*_canvas);
  _window->swap();
}

}  // namespace qavrin

#include "app/app.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "engine/core/log.h"
#include "engine/os/sdl_events.h"
#include "engine/os/window_state.h"
#include "engine/render/color.h"
#include "engine/render/render_target.h"
#include "engine/render/stretch.h"
#include "engine/render/window_picture.h"
#include "games/lava/run_options.h"
#include "shell/boot.h"
#include "shell/run_mode.h"

namespace qavrin {
namespace {

volatile std::sig_atomic_t g_stop = 0;

// The page background, the colour behind every screen before the first one draws.
constexpr const char* CLEAR_HEX = "2a1448";
constexpr auto FULL_FRAME_EVERY = std::chrono::seconds(1);

}  // namespace

void App::request_stop() {
  g_stop = 1;
}

App::App(double fps, qv::SceneTree::SceneFactory first_scene)
    : _limiter(fps), _frame(qv::render::Color::from_hex(CLEAR_HEX)) {
  // Until the home screen is there, frames only wait on Boot's replies: poll for them quickly.
  _limiter.set_quick(!first_scene);
  // A developer scene shows a landscape world at the size its pictures are judged at.
  qv::render::WindowOptions options{.fit = qv::render::WindowFit::Display};
  // So does a run of the lava game that ends by itself: in a portrait window its landscape level would wait
  // under the rotate hint.
  // The party live check plays the lava game too, and its tree must not pause while it waits on the room;
  // and so does the shell's self-check, which plays the lava game through its lobby to a built level.
  // A test build's run mode may ask for the same.
  const bool lava_run = lava::RunOptions::parse(qv::os::user_args().all()).ends_by_itself() ||
                        qv::os::user_args().has("partylive") || qv::os::user_args().has("shelltest") ||
                        RunModes::wants_wide_window(qv::os::user_args());
  if (first_scene || lava_run) options = {.size = {1280, 720}, .fit = qv::render::WindowFit::Exact};
  if (auto window = qv::render::Window::create(options)) {
    _window = std::move(*window);
    // Offscreen a swap shows nothing and waits for nothing, whatever interval the driver accepted.
    if (_window->vsync() != qv::render::Vsync::Off && _window->has_display()) {
      _limiter.trust_vsync(_window->refresh_rate_hz());
      _trusting_vsync = true;
    }
  } else {
    // The app still runs without a window (a machine without a display driver): nothing is drawn.
    qv::log_error("app", "אין חלון: {}", window.error().message);
  }
  _audio = std::make_unique<qv::audio::AudioServer>(_tree);
  _ui = std::make_unique<qv::ui::Viewport>(_tree);
  _ui->set_design_size(qv::render::DESIGN_PORTRAIT);
  qv::os::window_state().exposed.connect(_tree, [this] {
    if (_canvas) _canvas->forget_last_frame();
  });
  _tree.frame_started.connect(_tree, [this](double) { _on_frame_started(); });
  _tree.frame_ended.connect(_tree, [this](double) { _on_frame_ended(); });
  // Boot starts before the canvas is made: its first request (the update manifest) is answered while the
  // canvas's shaders compile, and the first frame can already draw the home screen. Only drawing needs the
  // canvas, and nothing draws before the first frame.
  if (first_scene) {
    _tree.change_scene(std::move(first_scene));
  } else {
    _tree.change_scene([] { return std::make_unique<Boot>(); });
  }
  if (_window) {
    if (auto canvas = qv::render::Canvas::create()) {
      _canvas = std::move(*canvas);
    } else {
      qv::log_error("app", "אין משטח ציור דו־ממדי: {}", canvas.error().message);
    }
  }
}

App::~App() = default;

int App::run() {
  const int code = _tree.run(_limiter);
  const double seconds = std::chrono::duration<double>(qv::FrameLimiter::Clock::now() - _first_frame).count();
  if (_frames > 1 && seconds > 0)
    qv::log_info("app", "{} פריימים ב־{:.1f} שניות: {:.1f} בשנייה, {} מהם צוירו", _frames, seconds,
                 (_frames - 1) / seconds, _swaps);
  return code;
}

void App::_on_frame_started() {
  if (g_stop) _tree.quit(0);
  qv::os::pump_events([this](qv::InputEvent& event) {
    if (!_ui->handle_input(event)) _tree.push_input(event);
  });
}

void App::_on_frame_ended() {
  if (_frames++ == 0) _first_frame = qv::FrameLimiter::Clock::now();
  if (_limiter.is_quick()) {
    auto* boot = dynamic_cast<Boot*>(_tree.current_scene());
    if (boot && boot->shell()) _limiter.set_quick(false);
  }
  _watch_vsync();
  if (!_window || !_canvas) {
    // Nothing is drawn, so no picture can be taken.
    qv::render::answer_window_pictures([] { return qv::Result<qv::render::Image>(qv::fail("no window")); });
    return _quit_when_due();
  }
  _window->bind_framebuffer();
  _ui->set_target(_window->drawable_size(), _window->content_scale());
  // A still screen is drawn once, not sixty times a second; a full frame now and then guards against a
  // window system that dropped the picture without saying so. A picture needs the whole frame drawn.
  const auto now = qv::FrameLimiter::Clock::now();
  if (now - _last_swap > FULL_FRAME_EVERY || qv::render::has_window_picture_requests())
    _canvas->forget_last_frame();
  if (!_frame.draw(*_tree.root(), _window->drawable_size(), *_canvas, *_ui)) {
    _limiter.mark_unshown();
    return _quit_when_due();
  }
  qv::render::answer_window_pictures([this] { return _window->read_pixels(); });
  _window->swap();
  _last_swap = now;
  ++_swaps;
  _quit_when_due();
}

void App::_watch_vsync() {
  if (!_trusting_vsync || _limiter.is_trusting_vsync()) return;
  _trusting_vsync = false;
  qv::log_info("app", "החלפת התמונה לא ממתינה למסך כאן; הפריימים מוגבלים ל־{} בשנייה", _limiter.fps());
}

void App::_quit_when_due() {
  if (!_quit_after_s) return;
  auto* boot = dynamic_cast<Boot*>(_tree.current_scene());
  if (!boot || !boot->shell()) return;
  if (!_home_shown_at_s) _home_shown_at_s = _tree.real_time();
  if (_tree.real_time() - *_home_shown_at_s < *_quit_after_s) return;
  // The frame is finished, not merely queued, when the process ends: what a timing from outside should count.
  glFinish();
  _tree.quit(0);
}

}  // namespace qavrin

#include "app/window_frame.h"

#include "engine/core/log.h"
#include "engine/render/render_target.h"

namespace qavrin {

bool WindowFrame::draw(qv::Node& root, qv::render::Vec2i drawable, qv::render::Canvas& canvas,
                       qv::ui::Viewport& ui) {
  qv::scene3d::WorldView3D::find_all(root, _views);
  if (_views.empty()) {
    canvas.set_clear_color(_background);
    return ui.draw_if_changed(canvas);
  }
  // The canvas must draw over the worlds, not clear them away, and a moving world is never "unchanged".
  canvas.set_clear_color(std::nullopt);
  canvas.forget_last_frame();
  qv::render::clear(_background);
  const qv::render::StretchFit fit = qv::render::fit_design(drawable, ui.design_size(), ui.stretch_aspect());
  for (qv::scene3d::WorldView3D* view : _views) {
    auto drawn = view->draw_in_window(drawable, fit, ui.design_size());
    if (!drawn && !_logged_failure) {
      _logged_failure = true;  // once: a broken world would fill the log sixty times a second
      qv::log_error("app", "עולם תלת־ממדי לא צויר: {}", drawn.error().message);
    }
  }
  ui.draw(canvas);
  return true;
}

}  // namespace qavrin

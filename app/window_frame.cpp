#include "app/window_frame.h"

#include <epoxy/gl.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/render_target.h"

namespace qavrin {
namespace {

// One walk of the tree a frame finds both what draws a world into the window (the visible world views, in
// tree order; a world inside a world is that world's business) and every preview, wherever it sits.
void find_drawers(qv::Node& node, bool in_view, std::vector<qv::scene3d::WorldView3D*>& views,
                  std::vector<qv::ui::PreviewRect3D*>& previews) {
  if (auto* preview = dynamic_cast<qv::ui::PreviewRect3D*>(&node)) previews.push_back(preview);
  if (auto* view = dynamic_cast<qv::scene3d::WorldView3D*>(&node); view && !in_view) {
    if (view->is_visible()) views.push_back(view);
    in_view = true;
  }
  for (const auto& child : node.children())
    find_drawers(*child, in_view, views, previews);
}

}  // namespace

bool WindowFrame::render_previews(qv::Node& root, qv::ui::Viewport& ui) {
  _previews_drawn = 0;
  if (_previews.empty()) return false;
  // A preview's size is its laid-out size, and its picture binds its own framebuffer and viewport: the
  // window's are put back before the UI draws.
  ui.layout();
  GLint framebuffer = 0;
  GLint viewport[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const double time_s = root.tree() ? root.tree()->time() : 0.0;
  for (qv::ui::PreviewRect3D* preview : _previews) {
    // Hidden or empty, it frees its picture and draws nothing.
    auto drawn = preview->render_world(time_s);
    if (!drawn && !_logged_failure) {
      _logged_failure = true;
      qv::log_error("app", "תצוגה תלת־ממדית לא צוירה: {}", drawn.error().message);
    }
    if (preview->picture()) ++_previews_drawn;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return _previews_drawn > 0;
}

bool WindowFrame::draw(qv::Node& root, qv::render::Vec2i drawable, qv::render::Canvas& canvas,
                       qv::ui::Viewport& ui) {
  _views.clear();
  _previews.clear();
  find_drawers(root, false, _views, _previews);
  const bool previews = render_previews(root, ui);
  if (_views.empty()) {
    canvas.set_clear_color(_background);
    if (previews) canvas.forget_last_frame();  // a preview's world moves: its picture is never "unchanged"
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

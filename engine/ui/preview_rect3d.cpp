/*
 * Renders a 3D world into an offscreen picture and shows it as a control. render_world() makes,
 * resizes or frees that picture; draw() only shows the last one, and gui_input() scales pointer
 * events into its pixels.
 */
#include "engine/ui/preview_rect3d.h"

#include <cmath>

#include "engine/render/canvas.h"
#include "engine/ui/viewport.h"

namespace qv::ui {

PreviewRect3D::PreviewRect3D(std::string name) : Control(std::move(name)) {}

PreviewRect3D::~PreviewRect3D() = default;

render::Vec2i PreviewRect3D::wanted_size() const {
  if (!is_visible_in_tree()) return {0, 0};
  const Viewport* ui = Viewport::of(this);
  // Without a viewport above it, a design pixel counts as one target pixel.
  const float scale = ui ? ui->view().scale : 1.0f;
  return {static_cast<int>(std::lround(size().x * scale)), static_cast<int>(std::lround(size().y * scale))};
}

Result<void> PreviewRect3D::render_world(double time_s) {
  const Node* world = _world.get();
  // The world is held weakly, so one that has been destroyed reads as null here and frees the
  // picture like a hidden control does.
  const render::Vec2i want = world ? wanted_size() : render::Vec2i{0, 0};
  if (want.x <= 0 || want.y <= 0) {
    _picture.reset();
    return {};
  }
  if (!_picture) {
    auto picture = scene3d::Viewport3D::create(want);
    if (!picture) return std::unexpected(picture.error());
    _picture = std::move(*picture);
  } else if (auto r = _picture->resize(want); !r) {
    return r;
  }
  _picture->set_samples(_samples);
  _picture->set_transparent_background(_transparent);
  _picture->set_camera(_camera.get());
  return _picture->render(*world, time_s);
}

void PreviewRect3D::draw(render::Canvas& canvas) {
  if (_picture && _picture->target().is_valid())
    canvas.draw_render_target(_picture->target(), {0, 0, size().x, size().y});
}

void PreviewRect3D::gui_input(InputEvent& event) {
  if (!_input || size().x <= 0 || size().y <= 0) return;
  switch (event.type) {
    case InputEvent::Type::MouseButton:
    case InputEvent::Type::MouseMotion:
    case InputEvent::Type::Wheel:
    case InputEvent::Type::Touch:
    case InputEvent::Type::TouchDrag:
      break;
    default:
      return;  // keys and text stay with the UI
  }
  // From the control's design pixels to the picture's, which is what the world's camera sees.
  const render::Vec2i px = picture_size().x > 0 ? picture_size() : wanted_size();
  // A 240 by 200 control with a 480 by 400 picture gives factors of 2, so (40, 30) becomes (80,
  // 60). The size check above rules out a division by zero.
  const float sx = static_cast<float>(px.x) / size().x, sy = static_cast<float>(px.y) / size().y;
  // The handler gets a scaled copy; the caller's event keeps its coordinates and takes back only
  // the handled flag.
  InputEvent local = event;
  local.x *= sx, local.y *= sy;
  if (event.type != InputEvent::Type::Wheel) local.dx *= sx, local.dy *= sy;  // a wheel's are notches
  _input(local);
  event.handled = local.handled;
}

}  // namespace qv::ui

// PreviewRect3D: a UI control that shows a small 3D world (the avatar preview, a party portrait).
//
// It owns the picture: a Viewport3D as large in target pixels as the control is on screen, with a
// transparent background and 2 samples per pixel by default, so the doll's edges are smooth and the panel
// under it shows through. The world lives anywhere in the tree (the control only looks at it). Pointer
// events on the control go to the input handler in the picture's pixels, top-left origin, so a drag can turn
// the doll. A hidden or empty control holds no GL object and draws nothing.
//
//   auto* preview = panel->add_child(std::make_unique<PreviewRect3D>());
//   preview->set_world(doll_world);
//   // The app's frame calls preview->render_world(time_s) each frame before the UI is drawn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/error.h"
#include "engine/core/input_event.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/ui/control.h"

namespace qv::ui {

class PreviewRect3D : public Control {
 public:
  explicit PreviewRect3D(std::string name = "Preview3D");
  ~PreviewRect3D() override;

  void set_world(Node* root) { _world = root; }
  Node* world() const { return _world.get(); }
  // Null (the default): the first Camera3D in the world.
  void set_camera(scene3d::Camera3D* camera) { _camera = camera; }
  // Both hold from the next render_world().
  void set_samples(int samples) { _samples = samples; }
  void set_transparent_background(bool transparent) { _transparent = transparent; }

  // Draws the world into the picture at the control's size in target pixels (its design size times the UI
  // viewport's scale), first making or resizing the picture. Needs the GL context. Nothing at all when the
  // control is hidden, has no size or has no world; the picture is freed then.
  Result<void> render_world(double time_s = 0.0);
  // Null until the first render_world().
  const scene3d::Viewport3D* picture() const { return _picture.get(); }
  render::Vec2i picture_size() const { return _picture ? _picture->size() : render::Vec2i{0, 0}; }

  using InputHandler = std::function<void(InputEvent&)>;
  void set_input_handler(InputHandler handler) { _input = std::move(handler); }

 protected:
  void draw(render::Canvas& canvas) override;
  void gui_input(InputEvent& event) override;

 private:
  render::Vec2i wanted_size() const;

  Weak<Node> _world;
  Weak<scene3d::Camera3D> _camera;
  int _samples = 2;
  bool _transparent = true;
  std::unique_ptr<scene3d::Viewport3D> _picture;
  InputHandler _input;
};

}  // namespace qv::ui

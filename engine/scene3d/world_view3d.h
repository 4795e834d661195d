// WorldView3D: puts the 3D world below it into the app's window, under every canvas layer.
//
// A world or a game adds one and hangs its world under it (cameras, lights, meshes, an environment); each
// frame the app finds the visible views of the tree, draws them into the window in tree order, then the UI's
// layers over them. The picture covers what the design space covers under the window's stretch aspect, and
// shows more of the world where the window shows more of the design (a tall phone under a kept width). Its
// GL objects are made on the first draw, so a view can be built and tested without a window.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/node.h"
#include "engine/render/stretch.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/viewport3d.h"

namespace qv::scene3d {

class WorldView3D : public Node {
 public:
  WorldView3D() : Node("World") {}
  explicit WorldView3D(std::string name) : Node(std::move(name)) {}
  ~WorldView3D() override;

  bool is_visible() const { return _visible; }
  void set_visible(bool visible) { _visible = visible; }
  // Null (the default): the first Camera3D below the view.
  void set_camera(Camera3D* camera) { _camera = camera; }
  // The camera set, or null when none is (the view then draws from the first one below it).
  Camera3D* camera() const { return _camera.get(); }

  // Shadows and their reach in this view's pictures; kept for the viewport, which is made at the first draw.
  const render::RenderSettings& render_settings() const { return _settings; }
  void set_render_settings(const render::RenderSettings& settings);

  // Seconds the view has been processed: the shaders' qv_time (it stops while the world is paused).
  double time() const { return _time_s; }

  // Draws into the bound window framebuffer (0) of `drawable` pixels, over `fit`'s viewport of a
  // `design`-sized UI. An empty drawable or viewport draws nothing and allocates nothing.
  Result<void> draw_in_window(render::Vec2i drawable, const render::StretchFit& fit, render::Vec2i design);
  // Null before the first draw that had something to draw into.
  const Viewport3D* viewport() const { return _viewport.get(); }

 protected:
  void process(double dt_s) override { _time_s += dt_s; }

 private:
  bool _visible = true;
  double _time_s = 0.0;
  Weak<Camera3D> _camera;
  render::RenderSettings _settings;
  std::unique_ptr<Viewport3D> _viewport;
};

}  // namespace qv::scene3d

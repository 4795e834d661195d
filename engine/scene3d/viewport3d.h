// Viewport3D: an offscreen picture of a 3D world, for previews, portraits, picture modes and tests.
//
// It renders the world under a node from a camera into its own render target, whose texture the 2D canvas
// can draw (Canvas::draw_render_target) and which can be read back or saved as a PNG. Needs the GL context
// current for its whole life.
//
//   auto view = Viewport3D::create({1280, 720});
//   (*view)->set_camera(camera);
//   (*view)->render(world);
//   (*view)->save_png("shot.png");
#pragma once

#include <filesystem>
#include <memory>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/render/image.h"
#include "engine/render/render_target.h"
#include "engine/render/renderer3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/scene_collector.h"

namespace qv::scene3d {

class Viewport3D : public Object {
 public:
  static Result<std::unique_ptr<Viewport3D>> create(render::Vec2i size);
  ~Viewport3D() override;

  render::Vec2i size() const { return _target.size(); }
  Result<void> resize(render::Vec2i size);

  // Null (the default): the first Camera3D under the rendered node.
  void set_camera(Camera3D* camera) { _camera = camera; }
  Camera3D* camera() const { return _camera.get(); }

  // Draws the world under `root` at `time_s` (the shaders' qv_time). An error when there is no camera.
  Result<void> render(const Node& root, double time_s = 0.0);

  const render::RenderTarget& target() const { return _target; }
  unsigned texture() const { return _target.texture(); }
  // What the last render() drew, top row first.
  Result<render::Image> read_pixels() const { return _target.read_pixels(); }
  Result<void> save_png(const std::filesystem::path& path) const { return _target.save_png(path); }
  // Of the last render().
  const render::RenderStats& stats() const { return _renderer->stats(); }

 private:
  Viewport3D() = default;

  render::RenderTarget _target;
  std::unique_ptr<render::Renderer3D> _renderer;
  SceneCollector _collector;
  Weak<Camera3D> _camera;
};

}  // namespace qv::scene3d

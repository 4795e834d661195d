// Viewport3D: a picture of a 3D world, for the window, previews, portraits, picture modes and tests.
//
// It renders the world under a node from a camera into its own render target, whose texture the 2D canvas
// can draw (Canvas::draw_render_target) and which can be read back or saved as a PNG; or, with render_to(),
// into part of any framebuffer (the window's). Needs the GL context current for its whole life. A viewport
// of size 0 (a hidden preview) holds no GL object and draws nothing until it is given a size.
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
  // A size with a zero side is allowed: nothing is allocated.
  static Result<std::unique_ptr<Viewport3D>> create(render::Vec2i size);
  ~Viewport3D() override;

  render::Vec2i size() const { return _size; }
  // Reallocates the target (its content is lost); a zero side frees it.
  Result<void> resize(render::Vec2i size);

  // Samples per pixel (1, the default; 2 for a preview's smooth edges), resolved before the picture is
  // finished; and a transparent background (alpha 0 where nothing is drawn, premultiplied colour), for a
  // picture that lies over a UI panel. Both hold from the next render.
  void set_samples(int samples) { _samples = samples; }
  void set_transparent_background(bool transparent) { _transparent = transparent; }

  // Null (the default): the first Camera3D under the rendered node.
  void set_camera(Camera3D* camera) { _camera = camera; }
  Camera3D* camera() const { return _camera.get(); }

  // Draws the world under `root` at `time_s` (the shaders' qv_time) into the target. An error when there is
  // no camera; nothing at all at size 0.
  Result<void> render(const Node& root, double time_s = 0.0);
  // Draws it instead over `size` pixels of `framebuffer` from `origin` (bottom-left, GL's way), leaving the
  // rest of the framebuffer as it is; the target is not used. fov_scale: see Camera3D::projection.
  Result<void> render_to(const Node& root, unsigned framebuffer, render::Vec2i origin, render::Vec2i size,
                         double time_s = 0.0, float fov_scale = 1.0f);

  const render::RenderTarget& target() const { return _target; }
  // 0 while the size is 0.
  unsigned texture() const { return _target.texture(); }
  // What the last render() drew, top row first.
  Result<render::Image> read_pixels() const { return _target.read_pixels(); }
  Result<void> save_png(const std::filesystem::path& path) const { return _target.save_png(path); }
  // Of the last render() or render_to().
  const render::RenderStats& stats() const;
  // Shadows on or off and their reach; kept for the renderer, which is made at the first draw.
  const render::RenderSettings& render_settings() const { return _settings; }
  void set_render_settings(const render::RenderSettings& settings);

 private:
  Viewport3D() = default;
  Result<void> draw(const Node& root, unsigned framebuffer, render::Vec2i origin, render::Vec2i size,
                    double time_s, float fov_scale);

  render::Vec2i _size{0, 0};
  render::RenderTarget _target;
  std::unique_ptr<render::Renderer3D> _renderer;
  SceneCollector _collector;
  render::RenderSettings _settings;
  Weak<Camera3D> _camera;
  int _samples = 1;
  bool _transparent = false;
};

}  // namespace qv::scene3d

#include "engine/scene3d/viewport3d.h"

namespace qv::scene3d {

Result<std::unique_ptr<Viewport3D>> Viewport3D::create(render::Vec2i size) {
  std::unique_ptr<Viewport3D> view(new Viewport3D());
  auto target = render::RenderTarget::create(size, render::DepthBuffer::No);
  if (!target) return std::unexpected(target.error());
  view->_target = std::move(*target);
  auto renderer = render::Renderer3D::create();
  if (!renderer) return std::unexpected(renderer.error());
  view->_renderer = std::move(*renderer);
  return view;
}

Viewport3D::~Viewport3D() {
  expire();
}

Result<void> Viewport3D::resize(render::Vec2i size) {
  return _target.resize(size);
}

Result<void> Viewport3D::render(const Node& root, double time_s) {
  const Camera3D* camera = _camera.get();
  if (!camera) camera = SceneCollector::find_camera(root);
  if (!camera) return fail("viewport3d: no camera to render from");
  render::Vec2i size = _target.size();
  const render::Frame3D& frame =
      _collector.collect(root, camera, static_cast<float>(size.x) / static_cast<float>(size.y), time_s);
  return _renderer->render(frame, _target.framebuffer(), size);
}

}  // namespace qv::scene3d

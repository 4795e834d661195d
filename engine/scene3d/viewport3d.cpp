/*
 * Draws a node tree through a camera, into the viewport's own target or a framebuffer the caller
 * names. Both ways meet in draw(), which picks the camera, creates the renderer when first needed
 * and renders the frame the collector makes from the tree.
 */
#include "engine/scene3d/viewport3d.h"

namespace qv::scene3d {

namespace {

bool is_empty(render::Vec2i size) {
  return size.x <= 0 || size.y <= 0;
}

}  // namespace

Result<std::unique_ptr<Viewport3D>> Viewport3D::create(render::Vec2i size) {
  std::unique_ptr<Viewport3D> view(new Viewport3D());
  if (auto r = view->resize(size); !r) return std::unexpected(r.error());
  return view;
}

Viewport3D::~Viewport3D() {
  expire();
}

Result<void> Viewport3D::resize(render::Vec2i size) {
  if (is_empty(size)) {
    // An empty size counts as success: the target is replaced by a blank one, and the next
    // non-empty resize creates it afresh.
    _target = render::RenderTarget();
    _size = {0, 0};
    return {};
  }
  if (_target.is_valid() && _target.size() == size) return {};
  if (!_target.is_valid()) {
    auto target = render::RenderTarget::create(size, render::DepthBuffer::No);
    if (!target) return std::unexpected(target.error());
    _target = std::move(*target);
  } else if (auto r = _target.resize(size); !r) {
    return r;
  }
  // Recorded after the target succeeds, so a failed resize leaves the old _size.
  _size = size;
  return {};
}

const render::RenderStats& Viewport3D::stats() const {
  // Static, because the caller gets a reference that must outlive this call.
  static const render::RenderStats none;
  return _renderer ? _renderer->stats() : none;
}

void Viewport3D::set_render_settings(const render::RenderSettings& settings) {
  // Kept even without a renderer; draw() applies them when it creates one.
  _settings = settings;
  if (_renderer) _renderer->set_settings(settings);
}

Result<void> Viewport3D::render(const Node& root, double time_s) {
  return draw(root, _target.framebuffer(), {0, 0}, _size, time_s, 1.0f);
}

Result<void> Viewport3D::render_to(const Node& root, unsigned framebuffer, render::Vec2i origin,
                                   render::Vec2i size, double time_s, float fov_scale) {
  return draw(root, framebuffer, origin, size, time_s, fov_scale);
}

Result<void> Viewport3D::draw(const Node& root, unsigned framebuffer, render::Vec2i origin,
                              render::Vec2i size, double time_s, float fov_scale) {
  const Camera3D* camera = _camera.get();
  // A camera set on the viewport wins over one found in the tree. This comes before the size
  // check, so a missing camera is an error even for an empty size.
  if (!camera) camera = SceneCollector::find_camera(root);
  if (!camera) return fail("viewport3d: no camera to render from");
  if (is_empty(size)) {
    if (_renderer) (void)_renderer->render({}, framebuffer, size);  // clears the stats; cannot fail
    return {};
  }
  if (!_renderer) {
    auto renderer = render::Renderer3D::create();
    if (!renderer) return std::unexpected(renderer.error());
    _renderer = std::move(*renderer);
    _renderer->set_settings(_settings);
  }
  _renderer->set_samples(_samples);
  _renderer->set_transparent_background(_transparent);
  // The empty-size return above keeps this from dividing by zero; 720 x 540 gives about 1.33.
  const float aspect = static_cast<float>(size.x) / static_cast<float>(size.y);
  const render::Frame3D& frame = _collector.collect(root, camera, aspect, time_s, fov_scale);
  return _renderer->render(frame, framebuffer, size, origin);
}

}  // namespace qv::scene3d

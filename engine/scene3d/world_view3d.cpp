/*
 * Hands the world below the view to a viewport made on the first draw with something to draw into,
 * passing on the camera, settings and time the view keeps.
 */
#include "engine/scene3d/world_view3d.h"

namespace qv::scene3d {

WorldView3D::~WorldView3D() = default;

void WorldView3D::set_render_settings(const render::RenderSettings& settings) {
  _settings = settings;
  if (_viewport) _viewport->set_render_settings(settings);
}

Result<void> WorldView3D::draw_in_window(render::Vec2i drawable, const render::StretchFit& fit,
                                         render::Vec2i design) {
  const render::PixelRect& area = fit.viewport;
  if (drawable.x <= 0 || drawable.y <= 0 || area.is_empty() || design.y <= 0) return {};
  if (!_viewport) {
    // Size 0 allocates no target; render_to draws straight into the window.
    auto made = Viewport3D::create({0, 0});
    if (!made) return std::unexpected(made.error());
    _viewport = std::move(*made);
    _viewport->set_render_settings(_settings);
  }
  _viewport->set_camera(_camera.get());
  // The fit's rectangle has its origin at the top-left; GL counts rows from the bottom.
  const render::Vec2i origin{area.x, drawable.y - (area.y + area.height)};
  // A design 1200 high with 1500 visible gives 1.25, a taller view of the world.
  const float fov_scale = fit.visible_size.y / static_cast<float>(design.y);
  return _viewport->render_to(*this, 0, origin, {area.width, area.height}, _time_s, fov_scale);
}

}  // namespace qv::scene3d

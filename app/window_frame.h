// WindowFrame: draws one frame of the app's window. The visible 3D world views of the tree go first, over
// the page background, each where the design space lies under the UI's stretch aspect; the UI's canvas
// layers go over them. Without a world view the canvas clears and draws alone, and a frame that would show
// what the window shows already is not drawn; with one, every frame is drawn, as the world moves. Every
// preview control in the tree renders its world into its picture first, so a screen that shows one need not
// do it; a hidden or empty preview renders nothing.
#pragma once

#include <vector>

#include "engine/core/node.h"
#include "engine/render/canvas.h"
#include "engine/render/color.h"
#include "engine/render/stretch.h"
#include "engine/scene3d/world_view3d.h"
#include "engine/ui/preview_rect3d.h"
#include "engine/ui/viewport.h"

namespace qavrin {

class WindowFrame {
 public:
  explicit WindowFrame(qv::render::Color background) : _background(background) {}

  // With the window's framebuffer bound and the UI's target set to `drawable`. True when it drew (the caller
  // swaps), false when nothing changed since the last frame it drew.
  bool draw(qv::Node& root, qv::render::Vec2i drawable, qv::render::Canvas& canvas, qv::ui::Viewport& ui);

  // World views drawn by the last draw().
  int world_views() const { return static_cast<int>(_views.size()); }
  // Previews that held a picture after the last draw().
  int previews_drawn() const { return _previews_drawn; }

 private:
  // Render the previews' worlds; true when one has a picture, which may change each frame.
  bool render_previews(qv::Node& root, qv::ui::Viewport& ui);

  qv::render::Color _background;
  std::vector<qv::scene3d::WorldView3D*> _views;  // kept between frames so a frame allocates nothing
  std::vector<qv::ui::PreviewRect3D*> _previews;
  int _previews_drawn = 0;
  bool _logged_failure = false;
};

}  // namespace qavrin

// SayBubble: a quick phrase shown as a speech bubble over a character. The bubble is a child of the
// character's 3D node named "SayBubble", so it follows the character; it stays for its seconds, fades out
// over FADE_S and frees itself. A new bubble on the same character replaces the old one at once.
//
// It is drawn by a SayBubbleLayer over the 3D view: always facing the camera, never hidden behind the scene,
// its size shrinking with distance like the world's (FONT pixels of PIXEL_M metres each).
//
//   SayBubble::show_on(actor, std::string(*SayPanel::phrase(i)), 2.2f);
#pragma once

#include <string>

#include "engine/core/object.h"
#include "engine/render/color.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qavrin {

class SayBubble : public qv::scene3d::Node3D {
 public:
  static constexpr int FONT = 72;
  static constexpr float PIXEL_M = 0.008f;  // metres per font pixel
  static constexpr int OUTLINE = 22;
  static constexpr qv::render::Color INK = qv::render::Color::from_rgba8(0x5a, 0x2d, 0x6e);
  static constexpr double FADE_S = 0.4;
  static constexpr float DEFAULT_HEIGHT = 2.0f;
  static constexpr double DEFAULT_S = 2.4;

  // Shows `text` `height` metres above the target's origin; nothing (null) for a missing or freed target.
  static SayBubble* show_on(qv::scene3d::Node3D* target, std::string text, float height = DEFAULT_HEIGHT,
                            double seconds = DEFAULT_S);

  SayBubble(std::string text, double seconds);

  const std::string& text() const { return _text; }
  // 1 while fully shown, then down to 0 over the fade.
  float opacity() const { return _opacity; }

 protected:
  void process(double dt_s) override;

 private:
  std::string _text;
  double _seconds;
  double _age = 0;
  float _opacity = 1;
};

// A full-size overlay that draws every SayBubble under `world` as `camera` sees it; touches pass through.
class SayBubbleLayer : public qv::ui::Control {
 public:
  SayBubbleLayer(qv::Weak<qv::Node> world, qv::Weak<qv::scene3d::Camera3D> camera);

 protected:
  void draw(qv::render::Canvas& canvas) override;

 private:
  void draw_bubble(qv::render::Canvas& canvas, const SayBubble& bubble, const qv::scene3d::Camera3D& camera);

  qv::Weak<qv::Node> _world;
  qv::Weak<qv::scene3d::Camera3D> _camera;
  qv::ui::TextBlock _block;
};

}  // namespace qavrin

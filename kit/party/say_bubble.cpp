/*
 * Puts speech bubbles on 3D nodes and paints them as flat text over the view. A bubble is a node
 * that only keeps its text, age and opacity and frees itself once faded. On each draw the layer
 * searches the world for bubbles, projects each one's position through the camera and draws its
 * text at a size that fits the distance.
 */
#include "kit/party/say_bubble.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/render/canvas.h"

namespace qavrin {
namespace {

constexpr float MIN_FONT_PX = 6;
constexpr float MAX_FONT_PX = 160;

}  // namespace

SayBubble* SayBubble::show_on(qv::scene3d::Node3D* target, std::string text, float height, double seconds) {
  if (!target) return nullptr;
  // Only direct children are searched, so a bubble on a node further down is left alone.
  if (qv::Node* old = target->find_child("SayBubble", qv::Recursive::No)) {
    // Renamed first: the new bubble takes the name at once, while the old one frees at the frame's end.
    old->set_name("SayBubbleOld");
    old->queue_free();
  }
  auto bubble = std::make_unique<SayBubble>(std::move(text), seconds);
  bubble->set_position({0, height, 0});
  // The target owns the bubble, which frees itself after its fade, so the returned pointer must
  // not be kept beyond that.
  return target->add_child(std::move(bubble));
}

SayBubble::SayBubble(std::string text, double seconds)
    : _text(std::move(text)), _seconds(std::max(seconds, 0.0)) {
  set_name("SayBubble");
}

// Opacity stays 1 until the time is up. With 2.4 seconds and a fade of 0.4, an age of 2.6 gives k
// = 0.5 and half opacity, and from about 2.8 the bubble is freed. A negative step counts as 0, so
// the age never runs back.
void SayBubble::process(double dt_s) {
  _age += std::max(dt_s, 0.0);
  if (_age < _seconds) return;
  const double k = (_age - _seconds) / FADE_S;
  _opacity = static_cast<float>(std::clamp(1.0 - k, 0.0, 1.0));
  if (k >= 1) queue_free();
}

SayBubbleLayer::SayBubbleLayer(qv::Weak<qv::Node> world, qv::Weak<qv::scene3d::Camera3D> camera)
    : Control("SayBubbles"), _world(std::move(world)), _camera(std::move(camera)) {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
}

void SayBubbleLayer::draw(qv::render::Canvas& canvas) {
  qv::Node* world = _world.get();
  qv::scene3d::Camera3D* camera = _camera.get();
  // Both are held weakly and may go before the layer does; then nothing is drawn.
  if (!world || !camera) return;
  // A std::function because the lambda calls itself by name. It goes below every node, bubbles and
  // hidden ones included; visibility is checked for each bubble.
  std::function<void(const qv::Node&)> walk = [&](const qv::Node& node) {
    for (const auto& child : node.children()) {
      if (const auto* bubble = dynamic_cast<const SayBubble*>(child.get())) {
        if (bubble->is_visible_in_tree()) draw_bubble(canvas, *bubble, *camera);
      }
      walk(*child);
    }
  };
  walk(*world);
}

void SayBubbleLayer::draw_bubble(qv::render::Canvas& canvas, const SayBubble& bubble,
                                 const qv::scene3d::Camera3D& camera) {
  if (bubble.text().empty() || bubble.opacity() <= 0) return;
  const glm::vec3 at = bubble.global_position();
  const auto p = camera.project(at, size());
  if (!p) return;
  // Pixels per metre at the bubble's depth: a one-metre step along the camera's up, projected.
  const glm::mat4 view_inv = glm::inverse(camera.view());
  // The second column of the inverse view is the camera's up axis in world space; normalized, it
  // makes the step exactly one metre.
  const glm::vec3 up = glm::normalize(glm::vec3(view_inv[1]));
  const auto q = camera.project(at + up, size());
  if (!q) return;
  const float px_per_m = glm::length(*q - *p);
  // The font is 72 * 0.008 = 0.576 m high: at 100 pixels per metre that is 57.6, drawn at 57 with
  // an outline of 18. Close up it stops growing at 160; below 6, under about 10.4 pixels per
  // metre, the bubble is skipped.
  const float font_px = std::clamp(SayBubble::FONT * SayBubble::PIXEL_M * px_per_m, 0.0f, MAX_FONT_PX);
  if (font_px < MIN_FONT_PX) return;
  const float scale = font_px / SayBubble::FONT;
  qv::text::LayoutOptions options;
  options.direction = qv::text::Direction::Rtl;
  options.align = qv::text::Align::Center;
  // One block serves all bubbles in turn, so it must be updated before its size is read for the
  // origin below.
  _block.update(shaper(), theme(), static_cast<int>(font_px),
                std::max(1, static_cast<int>(std::lround(SayBubble::OUTLINE * scale))), bubble.text(),
                options);
  // Centred across, standing on the point.
  const qv::render::Vec2 origin{p->x - _block.size().x / 2, p->y - _block.size().y};
  const float a = bubble.opacity();
  // The outline goes first so that the fill covers its inner half and the letters stay clear.
  _block.draw_outline(canvas, origin, {1, 1, 1, a});
  _block.draw_fill(canvas, origin, SayBubble::INK.with_alpha(a));
}

}  // namespace qavrin

/*
 * Draws an owned image by choosing a destination rectangle and a part of the image in 0 to 1
 * coordinates, then making one canvas call. A new image or expand mode also asks for a new minimum
 * size; the stretch mode matters only when drawing.
 */
#include "engine/ui/texture_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {

TextureRect::TextureRect(std::string name) : Control(std::move(name)) {
  set_mouse_filter(MouseFilter::Pass);
}

void TextureRect::set_image(render::Image image) {
  _image = std::move(image);
  _image.touch();
  update_minimum_size();
}

void TextureRect::set_expand_mode(ExpandMode mode) {
  _expand = mode;
  update_minimum_size();
}

Vec2 TextureRect::content_minimum_size() const {
  if (_expand == ExpandMode::IgnoreSize || _image.is_empty()) return {0, 0};
  return {static_cast<float>(_image.width), static_cast<float>(_image.height)};
}

void TextureRect::draw(render::Canvas& canvas) {
  if (_image.is_empty() || size().x <= 0 || size().y <= 0) return;
  const Vec2 box = size();
  const Vec2 img{static_cast<float>(_image.width), static_cast<float>(_image.height)};
  Rect dst{0, 0, box.x, box.y};
  Rect uv{0, 0, 1, 1};
  switch (_stretch) {
    case StretchMode::Scale:
      break;
    case StretchMode::Keep:
      dst = {0, 0, img.x, img.y};
      break;
    case StretchMode::KeepCentered:
      // An image larger than the box gets a negative offset and overhangs evenly. Flooring keeps
      // it on whole pixels: (101 - 50) / 2 becomes 25.
      dst = {std::floor((box.x - img.x) / 2), std::floor((box.y - img.y) / 2), img.x, img.y};
      break;
    case StretchMode::KeepAspect:
    case StretchMode::KeepAspectCentered: {
      // The smaller ratio makes both sides fit: a 100 x 100 image in a 200 x 100 box keeps k = 1.
      const float k = std::min(box.x / img.x, box.y / img.y);
      const Vec2 s = img * k;
      dst = {0, 0, s.x, s.y};
      if (_stretch == StretchMode::KeepAspectCentered) dst.x = (box.x - s.x) / 2, dst.y = (box.y - s.y) / 2;
      break;
    }
    case StretchMode::KeepAspectCovered: {
      const float k = std::max(box.x / img.x, box.y / img.y);
      // In that same box k is 2, so shown is {1, 0.5} and the middle half of the height is drawn.
      const Vec2 shown = box / (img * k);  // the fraction of the image that fits
      uv = {(1 - shown.x) / 2, (1 - shown.y) / 2, shown.x, shown.y};
      break;
    }
  }
  canvas.draw_image_region(_image, dst, uv, _modulate);
}

}  // namespace qv::ui

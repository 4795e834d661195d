#include "engine/ui/color_rect.h"

#include "engine/render/canvas.h"

namespace qv::ui {

void ColorRect::draw(render::Canvas& canvas) {
  canvas.draw_rect({0, 0, size().x, size().y}, _color);
}

}  // namespace qv::ui

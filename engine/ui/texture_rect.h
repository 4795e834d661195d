// TextureRect: shows an image. By default its minimum size is the image's size; the stretch mode says how the
// image fills the rectangle. The rect owns its image; change it with set_image (or image() and touch() it).
#pragma once

#include <string>

#include "engine/render/image.h"
#include "engine/ui/control.h"

namespace qv::ui {

enum class StretchMode : uint8_t {
  Scale,               // fills the rectangle, aspect ignored
  Keep,                // at its size, top-left
  KeepCentered,        // at its size, centred
  KeepAspect,          // as large as fits with its aspect, top-left
  KeepAspectCentered,  // as large as fits with its aspect, centred
  KeepAspectCovered,   // covers the rectangle with its aspect, centred and cropped
};
enum class ExpandMode : uint8_t { KeepSize, IgnoreSize };

class TextureRect : public Control {
 public:
  explicit TextureRect(std::string name = "TextureRect");

  const render::Image& image() const { return _image; }
  render::Image& image() { return _image; }
  void set_image(render::Image image);
  StretchMode stretch_mode() const { return _stretch; }
  void set_stretch_mode(StretchMode mode) { _stretch = mode; }
  ExpandMode expand_mode() const { return _expand; }
  void set_expand_mode(ExpandMode mode);
  Color modulate() const { return _modulate; }
  void set_modulate(Color color) { _modulate = color; }

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;

 private:
  render::Image _image;
  StretchMode _stretch = StretchMode::KeepAspectCentered;
  ExpandMode _expand = ExpandMode::KeepSize;
  Color _modulate = render::colors::WHITE;
};

}  // namespace qv::ui

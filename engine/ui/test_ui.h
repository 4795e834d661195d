// For the tests of this folder: a scene tree with a viewport at the design size (window pixels are design
// pixels), and events made by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/text/font.h"
#include "engine/text/font_face.h"
#include "engine/ui/control.h"
#include "engine/ui/viewport.h"

namespace qv::ui {

class UiTest : public testing::Test {
 protected:
  // `parent` null: under the tree's root (layer 0).
  template <class T>
  T* add(std::unique_ptr<T> node, Node* parent = nullptr) {
    return (parent ? parent : tree.root())->add_child(std::move(node));
  }
  // A full-screen control on its own, for layout tests.
  template <class T>
  T* add_full(std::unique_ptr<T> control, Node* parent = nullptr) {
    T* c = add(std::move(control), parent);
    c->set_anchors_and_offsets_preset(Preset::FullRect);
    return c;
  }

  bool touch(Vec2 p, bool pressed, int finger = 0) {
    InputEvent e;
    e.type = InputEvent::Type::Touch;
    e.index = finger;
    e.pressed = pressed;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  bool drag(Vec2 p, int finger = 0) {
    InputEvent e;
    e.type = InputEvent::Type::TouchDrag;
    e.index = finger;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  bool tap(Vec2 p, int finger = 0) {
    const bool down = touch(p, true, finger);
    const bool up = touch(p, false, finger);
    return down && up;
  }
  bool mouse(Vec2 p, bool pressed, int button = 1) {
    InputEvent e;
    e.type = InputEvent::Type::MouseButton;
    e.button = button;
    e.pressed = pressed;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  bool move(Vec2 p) {
    InputEvent e;
    e.type = InputEvent::Type::MouseMotion;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  bool wheel(float notches) {
    InputEvent e;
    e.type = InputEvent::Type::Wheel;
    e.dy = notches;
    return ui.handle_input(e);
  }
  bool key(int32_t code, uint16_t modifiers = 0) {
    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.key = code;
    e.modifiers = modifiers;
    e.pressed = true;
    return ui.handle_input(e);
  }
  bool type(std::string text) {
    InputEvent e;
    e.type = InputEvent::Type::Text;
    e.text = std::move(text);
    return ui.handle_input(e);
  }

  SceneTree tree;
  Viewport ui{tree};
};

// The app's two faces from the source tree: Hebrew, with Latin as its fallback.
struct UiFonts {
  std::unique_ptr<text::FontFace> hebrew;
  std::unique_ptr<text::FontFace> latin;

  UiFonts() {
    const char* source = std::getenv("QV_SOURCE_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(source ? source : QV_UI_TEST_SOURCE_DIR) / "kit/fonts";
    auto h = text::FontFace::load_file(dir / "heebo-hebrew-800-normal.woff2");
    auto l = text::FontFace::load_file(dir / "heebo-latin-800-normal.woff2");
    EXPECT_TRUE(h && l) << "the fonts are fetched by scripts/setup";
    if (h) hebrew = std::move(*h);
    if (l) latin = std::move(*l);
  }
  text::Font font(int size_px) const {
    return text::Font({weak<const text::FontFace>(hebrew.get()), weak<const text::FontFace>(latin.get())},
                      size_px);
  }
};

// Counts emits of a signal for as long as it lives.
struct Count : Object {
  int n = 0;
  template <class... A>
  explicit Count(Signal<A...>& signal) {
    signal.connect(*this, [this](const A&...) { n++; });
  }
};

}  // namespace qv::ui

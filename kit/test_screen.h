// For the tests of the UI kit and the pages: a scene tree with a viewport at the design size (window pixels
// are design pixels until a test says otherwise), touches and text made by hand, and a signal counter.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/ui/control.h"
#include "engine/ui/viewport.h"

namespace qavrin {

class ScreenTest : public ::testing::Test {
 protected:
  // `parent` null: under the tree's root.
  template <class T>
  T* add(std::unique_ptr<T> node, qv::Node* parent = nullptr) {
    return (parent ? parent : tree.root())->add_child(std::move(node));
  }

  bool touch(qv::render::Vec2 p, bool pressed) {
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Touch;
    e.pressed = pressed;
    e.x = p.x;
    e.y = p.y;
    return ui.handle_input(e);
  }
  bool tap(qv::render::Vec2 p) {
    const bool down = touch(p, true);
    const bool up = touch(p, false);
    return down && up;
  }
  bool type(std::string text) {
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Text;
    e.text = std::move(text);
    return ui.handle_input(e);
  }

  qv::SceneTree tree;
  qv::ui::Viewport ui{tree};
};

// Counts emits of a signal for as long as it lives.
struct Count : qv::Object {
  int n = 0;
  template <class... A>
  explicit Count(qv::Signal<A...>& signal) {
    signal.connect(*this, [this](const A&...) { n++; });
  }
};

}  // namespace qavrin

// CanvasLayer: a node that puts the controls below it on a layer of its own. Layers draw in the order of
// their number, higher over lower, and take pointer events in the opposite order: the top layer first.
// Controls outside any layer are on layer 0. Layers of equal number keep tree order.
#pragma once

#include <string>

#include "engine/core/node.h"

namespace qv::ui {

class CanvasLayer : public Node {
 public:
  explicit CanvasLayer(int layer = 1, std::string name = "CanvasLayer")
      : Node(std::move(name)), _layer(layer) {}

  int layer() const { return _layer; }
  void set_layer(int layer) { _layer = layer; }
  // A hidden layer neither draws nor takes input.
  bool is_visible() const { return _visible; }
  void set_visible(bool visible) { _visible = visible; }

 private:
  int _layer;
  bool _visible = true;
};

}  // namespace qv::ui

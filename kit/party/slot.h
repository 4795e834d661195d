// Slot: one lobby seat drawn as a coloured disc with an icon and a name under it; reports a tap. A simpler
// seat than the lobby's Pt::Seat, for screens that show seats without portraits.
//
//   auto* slot = grid->add_child(std::make_unique<Slot>(3));
//   slot->set_state("empty", "מקום פנוי", true);
//   slot->pressed.connect(*this, [this](int i) { _toggle(i); });
#pragma once

#include <string>

#include "engine/core/signal.h"
#include "engine/ui/control.h"
#include "kit/party/pt.h"

namespace qavrin {

class Slot : public qv::ui::Control {
 public:
  static constexpr float LABEL_SIZE = 22;
  static constexpr float LABEL_DROP = 24;  // the label's baseline under the disc's bottom
  static constexpr float TEXT_ROOM = 28;   // height kept under the disc for the label

  explicit Slot(int index = 0, std::string name = "Slot");

  // kind: "me", "friend", "stranger", "bot", "blocked", anything else an open seat.
  void set_state(std::string kind, std::string label_text, bool touchable);

  int index() const { return _index; }
  const std::string& kind() const { return _kind; }
  const std::string& label_text() const { return _label_text; }
  bool touchable() const { return _touchable; }
  bool is_held() const { return _held; }

  // The disc of a control of `size`: centre and radius.
  struct Disc {
    qv::render::Vec2 center;
    float radius;
  };
  static Disc disc(qv::render::Vec2 size);

  // On the release of a press that began on the control, while touchable.
  qv::Signal<int> pressed;

 protected:
  void draw(qv::render::Canvas& canvas) override;
  void gui_input(qv::InputEvent& event) override;
  void pointer_cancelled() override { _held = false; }

 private:
  int _index;
  std::string _kind = "empty";
  std::string _label_text;
  bool _touchable = false;
  bool _held = false;
  Pt::TextLine _line;
};

}  // namespace qavrin

// FriendsDialog: one dialog of the friends screen. It is the "Dialog" node itself: a dimmed layer over the
// whole screen that takes every touch, so the lists under it cannot be pressed, with a head (its close button
// "DialogClose" and its title) over the column that the dialog fills.
//
// A dialog keeps its state as its own members and connects its listeners and timers with itself as the
// receiver, so they end when it is freed. A closed dialog lives on until the end of the frame (it may be the
// one whose press is running), and an answer that arrives in that time belongs to no one: every listener asks
// is_open() first.
//
//   class Sent : public FriendsDialog {
//    public:
//     explicit Sent(Friends& screen) : FriendsDialog(screen, "ההזמנה נשלחה") {
//       auto* ok = column().add_child(named_button("אישור", text_size::LARGE_BUTTON, "SentOk"));
//       ok->pressed.connect(*this, [this] { close(); });
//     }
//   };
//   screen.show_dialog(std::make_unique<Sent>(screen));
#pragma once

#include <string>

#include "engine/ui/box_container.h"
#include "engine/ui/control.h"

namespace qavrin {

class Friends;
class Hub;
class Session;

class FriendsDialog : public qv::ui::Control {
 public:
  FriendsDialog(Friends& screen, const std::string& title);

  qv::ui::VBox& column() const { return *_column; }
  Friends& screen() const { return _screen; }

 protected:
  Hub* hub() const;
  Session* session() const;
  // Whether this is still the screen's open dialog.
  bool is_open() const;
  // Closes this dialog when it is the open one.
  void close();

 private:
  // NOTE: the screen owns every dialog as a child, so it outlives them.
  Friends& _screen;
  qv::ui::VBox* _column = nullptr;
};

}  // namespace qavrin

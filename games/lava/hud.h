// Hud: the lava game's on-screen layer (canvas layer 10): the touch pad with its jump button, a big message
// line for loading and the countdown, the win panel, the update notice button, the mute circle and the row
// of the other players' dots along the top, and the View toggle for first person.
//
// The game drives it through the operations below and reads its stick and camera drag every frame; the HUD
// itself only reports, through its signals. The top strip leaves room at the top-right corner for the app's
// exit button (STRIP wide, 12 px in) and shifts in and down by the window's safe-area insets.
//
// Names the self-check looks up: "MuteBtn" (marked titled: its picture is its word), "Others" (one child per
// dot) and "ViewBtn".
#pragma once

#include <glm/vec2.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "kit/touch_pad.h"

namespace qavrin::lava {

class Hud : public qv::ui::CanvasLayer {
 public:
  static constexpr int LAYER = 10;
  static constexpr float STRIP = 56;
  // The top row (the sound button and the others' dots) ends this far below the window's top, before insets.
  static constexpr float TOP_ROW_PX = 8 + STRIP;
  // A notice without a URL stands this long on the message line.
  static constexpr double NOTICE_S = 4.0;
  static constexpr float DOT_PX = 36;
  static constexpr float DOT_GAP = 6;
  static constexpr glm::vec2 OTHERS_SIZE{300, 40};

  struct Other {
    std::string id;
    bool done = false;
    bool operator==(const Other&) const = default;
  };

  Hud();
  ~Hud() override;

  // The message line at that font size; an empty text hides it.
  void say(std::string text, int size = 120);
  // With a web URL (http or https) the update button shows the text followed by ", להורדה" and stays;
  // otherwise the message line shows the text at size 36 and clears NOTICE_S later, unless something else
  // took the line meanwhile.
  void notice(std::string text, std::string url = {});
  void show_win(bool on, std::string text = {});
  void set_controls(bool on);
  // Rebuilds the dots row unless the list equals the last one; an empty list hides it.
  void set_others(const std::vector<Other>& others);
  void set_muted(bool on);
  void set_view_pressed(bool on);
  glm::vec2 take_cam_drag();
  glm::vec2 stick() const;

  // Whether a URL may be opened outside the app: an http or https URL with a host and no control characters.
  static bool is_web_url(std::string_view url);

  TouchPad* pad() const { return _pad.get(); }
  qv::ui::Label* message() const { return _message.get(); }
  qv::ui::Control* win_panel() const { return _win.get(); }
  qv::ui::Label* win_text() const { return _win_text.get(); }
  qv::ui::Button* again_button() const { return _again.get(); }
  qv::ui::Button* levels_button() const { return _levels.get(); }
  qv::ui::Button* update_button() const { return _update.get(); }
  qv::ui::Button* mute_button() const { return _mute.get(); }
  qv::ui::Control* others() const { return _others.get(); }
  qv::ui::Button* view_button() const { return _view.get(); }
  bool is_muted() const { return _muted; }
  bool is_view_pressed() const { return _view_on; }
  const std::string& update_url() const { return _url; }
  // How many times the dots row was rebuilt (a repeat of the same list does not count).
  int dots_builds() const { return _dots_builds; }

  qv::Signal<> jump_pressed;
  qv::Signal<> again_pressed;
  qv::Signal<> levels_pressed;
  qv::Signal<std::string> update_pressed;
  qv::Signal<> mute_pressed;
  qv::Signal<> view_pressed;

 protected:
  void process(double dt_s) override;

 private:
  class MuteCircle;
  void _build();
  void _place_strip();

  qv::Weak<qv::ui::Control> _root;
  qv::Weak<TouchPad> _pad;
  qv::Weak<qv::ui::Label> _message;
  qv::Weak<qv::ui::Control> _win;
  qv::Weak<qv::ui::Label> _win_text;
  qv::Weak<qv::ui::Button> _again, _levels, _update, _mute, _view;
  qv::Weak<qv::ui::Control> _others;
  std::vector<Other> _last_others;
  bool _others_set = false;
  int _dots_builds = 0;
  std::string _url;
  bool _muted = false;
  bool _view_on = false;
  bool _controls = false;
  // Counts what the message line showed; a notice's clearing only takes back its own.
  int _message_gen = 0;
};

}  // namespace qavrin::lava

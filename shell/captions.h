// Captions: a developer view. Each text the voice speaks shows as a caption at the top of the screen, and the
// reader can send a correction of it to the server ("/api/textfix") with a note and the place where it was
// spoken. Captions show only for an account with the developer flag (Session::gombi) and while the captions
// switch is on; the switch lives in "captions.cfg" (section "c", key "on"; on when there is no file).
//
// A full-screen control that lets every touch through except on its own two buttons; the correction dialog,
// while open, covers the screen and takes every touch. The Shell puts it on the overlay layer 95, sets `net`
// and `session` before adding it and the voice after, and calls show_text for every spoken text.
//
// NOTE: the caption box sits between insets of 380 design pixels in landscape (a box 520 wide in the middle
// of 1280); a portrait screen is 720 wide, where those insets would leave a negative width, so it uses small
// insets there instead.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/panel.h"
#include "engine/ui/text_edit.h"
#include "shell/services.h"

namespace qavrin {

class Net;
class Session;
class Voice;

class Captions : public qv::ui::Control {
 public:
  static constexpr std::string_view FILE_NAME = "captions.cfg";
  static constexpr float TOP_PX = 4;
  static constexpr float LANDSCAPE_INSET_PX = 380;
  static constexpr float PORTRAIT_INSET_PX = 16;
  static constexpr float LABEL_MIN_WIDTH = 200;
  // How long a caption stays: the spoken length plus EXTRA_S, within MIN_S..MAX_S.
  static constexpr double EXTRA_S = 1.5;
  static constexpr double MIN_S = 3.0;
  static constexpr double MAX_S = 20.0;
  // Caps in code points.
  static constexpr int NOTE_MAX = 300;
  static constexpr int FIXED_MAX = 1000;
  static constexpr std::string_view APP_PLACE = "האפליקציה";
  static constexpr std::string_view MSG_SENDING = "שולחים...";
  static constexpr std::string_view MSG_SEND_FAILED = "לא הצליח לשלוח. נסו שוב";
  // The close mark, when one of the app fonts has it; otherwise the button draws a cross.
  static constexpr std::string_view CLOSE_MARK = "✖";

  Captions();
  ~Captions() override;

  // Set before the node joins the tree: the net and the session for corrections, and the voice whose place
  // string goes with them.
  void set_services(const Services& services);

  // A fallback place, used when no voice is linked; empty unless someone sets it.
  std::string place;

  // The switch as read from the captions file when the node joined the tree.
  bool enabled() const { return _enabled; }
  // On, a session set, and its developer flag.
  bool allowed() const;
  // Sets the switch, writes the captions file, and hides the caption box when off.
  void set_enabled(bool on);
  // The same in memory only: the captions file keeps what it holds (the self-check turns captions on for a
  // few steps and back).
  void _set_enabled(bool on);

  // Shows a caption of `ms` milliseconds of speech (0 for a silent text), when allowed and not blank.
  void show_text(const std::string& text, const std::string& voice_name, int ms);
  // The voice's place string, else `place`, else "האפליקציה".
  std::string current_place() const;
  // The correction dialog for the last caption; nothing when one is open or there was no caption yet.
  void open_fix();
  // Sends a correction; true when the server stored it. False at once, without a request, when not allowed
  // or without a Net. The corrected text is cut to FIXED_MAX and the note to NOTE_MAX code points.
  qv::Task<bool> post_fix(std::string spoken, std::string corrected, std::string note);

  // A send from the dialog finished, with its result.
  qv::Signal<bool> fixed;

  // Parts and state, for the checks.
  qv::ui::Panel* box() const { return _box; }
  qv::ui::Label* label() const { return _label; }
  qv::ui::Control* dialog() const { return _dialog.get(); }
  double hide_left_s() const { return _hide_left_s; }
  const std::string& last_text() const { return _last_text; }
  const std::string& last_voice() const { return _last_voice; }
  // Whether the close mark is drawn as a vector cross (the fonts lack the glyph).
  bool close_is_drawn() const { return _close_drawn; }

 protected:
  void ready() override;
  void process(double dt_s) override;

 private:
  void _build();
  void _fit_box();
  void _close_fix();
  qv::Task<> _send_from_dialog();

  qv::Weak<Net> _net;
  qv::Weak<Session> _session;
  qv::Weak<Voice> _voice;
  bool _enabled = true;
  std::string _last_text;
  std::string _last_voice{"school"};
  double _hide_left_s = 0;
  bool _close_drawn = false;

  qv::ui::Panel* _box = nullptr;
  qv::ui::Label* _label = nullptr;
  qv::ui::Button* _close = nullptr;
  qv::Weak<qv::ui::Control> _dialog;
  // Counts the dialogs opened, so a send that ends after its dialog was closed leaves the next one alone.
  unsigned _dialogs_opened = 0;
  qv::ui::TextEdit* _fix_edit = nullptr;  // parts of the open dialog
  qv::ui::LineEdit* _note_edit = nullptr;
  qv::ui::Label* _fix_msg = nullptr;
  qv::ui::Button* _send = nullptr;
};

}  // namespace qavrin

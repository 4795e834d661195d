// Settings: the settings page. Big switch tiles for sound, music, speech and, for accounts with the developer
// flag, captions; a tile that opens the parents' page; a note on where that page opens; the version line.
//
// It keeps nothing of its own but the shell: every paint reads the state again from the shell's services
// (Sfx, Voice, Session, Captions, Packs), so the tiles show the state of the moment they were painted. A
// service the shell lacks shows its switch as on (sound, speech) or off (captions), and pressing that
// switch does nothing.
//
//   auto page = std::make_unique<Settings>();
//   page->set_shell(this);
//   page->closed.connect(*this, [this] { close_settings(); });
#pragma once

#include <string_view>

#include "engine/core/signal.h"
#include "engine/render/geometry.h"
#include "engine/ui/control.h"
#include "engine/ui/grid_container.h"
#include "kit/page/frame.h"
#include "shell/services.h"

namespace qavrin {

class Settings : public qv::ui::Control {
 public:
  static constexpr qv::render::Vec2 TILE_SIZE{230, 220};
  static constexpr float GRID_SEPARATION = 16;
  static constexpr float OFF_OPACITY = 0.62f;
  static constexpr std::string_view WORD_ON = "דלוק";
  static constexpr std::string_view WORD_OFF = "כבוי";
  static constexpr std::string_view SOUND = "צליל";
  static constexpr std::string_view MUSIC = "מוזיקה";
  static constexpr std::string_view SPEECH = "דיבור";
  static constexpr std::string_view CAPTIONS = "כתוביות";

  Settings();
  ~Settings() override;

  // The shell whose services the page reads; set before the page is added.
  void set_shell(ServiceHost* shell);
  ServiceHost* shell() const;

  // Empties the body and fills it anew from the services' state now.
  void paint();
  qv::ui::GridContainer* toggles() const { return _toggles; }

  // The close button was pressed; the shell frees the page.
  qv::Signal<> closed;
  // The parents tile was pressed; the page stays.
  qv::Signal<> open_parent;

 protected:
  void ready() override;

 private:
  void _add_switch(std::string_view word, bool on, void (Settings::*press)());
  void _press_sound();
  void _press_music();
  void _press_speech();
  void _press_captions();

  // The host's services now; all null without a host.
  Services _services() const;

  qv::Weak<ServiceHost> _shell;
  int _columns = 0;
  FrameParts _frame;
  qv::ui::GridContainer* _toggles = nullptr;
};

}  // namespace qavrin

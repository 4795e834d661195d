/*
 * Builds the settings page as a grid of switch tiles, a tile for the parents' page and notes
 * below. The page keeps no copy of the switch states: paint() reads them from the shell's services
 * and the stored preferences, then makes every tile anew. A press changes the service or
 * preference and paints again, so what is shown follows what was really set. Leaving the page and
 * opening the parents' page are only signalled, through closed and open_parent.
 */
#include "shell/settings/settings.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/render/canvas.h"
#include "kit/page/glyphs.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/captions.h"
#include "shell/packs.h"
#include "shell/session.h"
#include "shell/settings/prefs.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;

constexpr Color NOTE_COLOR{1, 1, 1, 0.7f};
constexpr Color VERSION_COLOR{1, 1, 1, 0.6f};

// The "off" stroke across a pictogram, from lower left to upper right, in units of r.
void strike(Canvas& ci, Vec2 c, float r, float width, Color col) {
  // Y grows downward, so adding to y starts the stroke at the bottom: with c = (50, 50) and r = 10
  // it runs from (42, 58) to (58, 42).
  ci.draw_line({c.x - 0.8f * r, c.y + 0.8f * r}, {c.x + 0.8f * r, c.y - 0.8f * r}, width * r, col,
               qv::render::LineCap::Round);
}

// The painter captures `on` by value, so a tile never changes its picture; a new state needs a new
// tile. Any word other than the three tested gets the captions glyph, which looks the same on and
// off.
Tile::Painter painter_for(std::string_view word, bool on) {
  if (word == Settings::SOUND) {
    return [on](Canvas& ci, Vec2 c, float r) {
      Glyphs::speaker(ci, c, r, palette::INK, on ? Glyphs::Sound::On : Glyphs::Sound::Off);
    };
  }
  if (word == Settings::MUSIC) {
    return [on](Canvas& ci, Vec2 c, float r) {
      Glyphs::note(ci, c, r, palette::INK);
      if (!on) strike(ci, c, r, 0.16f, palette::INK);
    };
  }
  if (word == Settings::SPEECH) {
    return [on](Canvas& ci, Vec2 c, float r) {
      Glyphs::bubble(ci, c, r, palette::INK);
      if (!on) strike(ci, c, r, 0.2f, palette::BUTTON_PINK);
    };
  }
  return [](Canvas& ci, Vec2 c, float r) { Glyphs::captions(ci, c, r, palette::INK, palette::BUTTON_PINK); };
}

}  // namespace

Settings::Settings() : qv::ui::Control("Settings") {}

Settings::~Settings() = default;

void Settings::set_shell(ServiceHost* shell) {
  // Held weakly, so the page does not keep the shell alive and sees null once it is gone.
  _shell = qv::Weak<ServiceHost>(shell);
}

ServiceHost* Settings::shell() const {
  return _shell.get();
}

Services Settings::_services() const {
  const ServiceHost* shell = _shell.get();
  // Without a shell this yields an empty Services, so callers test only the single service they
  // need.
  return shell ? shell->services() : Services{};
}

void Settings::ready() {
  set_name("Settings");
  _frame = Frame::build(*this, "הגדרות", "חזרה");
  _frame.close->pressed.connect(*this, [this] { closed.emit(); });
  // A turn of the device changes the grid's columns.
  resized.connect(*this, [this] {
    // Most size changes keep the column count, and then the tiles stay as they are.
    if (Frame::columns(*this, 3, 2) != _columns) paint();
  });
  paint();
}

void Settings::paint() {
  // The body exists only after ready() has built the frame; an earlier call does nothing.
  if (!_frame.body) return;
  // A tile's own press paints the page again.
  _frame.body->queue_free_children();
  const Services services = _services();
  const Sfx* sfx = services.sfx.get();
  const Voice* voice = services.voice.get();
  const Session* session = services.session.get();
  const Captions* captions = services.captions.get();
  const Packs* packs = services.packs.get();

  _columns = Frame::columns(*this, 3, 2);
  _toggles = _frame.body->add_child(std::make_unique<qv::ui::GridContainer>(_columns, "Toggles"));
  _toggles->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _toggles->set_h_separation(GRID_SEPARATION);
  _toggles->set_v_separation(GRID_SEPARATION);
  _toggles->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);

  // A missing sound or voice service shows its switch as on, while missing captions show as off.
  // Music has no service to ask, so its state comes from the preference file at each paint.
  _add_switch(SOUND, !sfx || !sfx->muted(), &Settings::_press_sound);
  _add_switch(MUSIC, Prefs::music_on(), &Settings::_press_music);
  _add_switch(SPEECH, !voice || voice->enabled(), &Settings::_press_speech);
  if (session && session->gombi())
    _add_switch(CAPTIONS, captions && captions->enabled(), &Settings::_press_captions);

  auto parents = Tile::make(
      "הורים", [](Canvas& ci, Vec2 c, float r) { Glyphs::parents(ci, c, r, palette::INK); }, TILE_SIZE,
      text_size::settings::TILE);
  parents->set_name("Parents");
  parents->pressed.connect(*this, [this] { open_parent.emit(); });
  _toggles->add_child(std::move(parents));

  _frame.body
      ->add_child(Ui::wrapped_label("דף ההורים נפתח בדפדפן של הטלפון", text_size::NOTE, NOTE_COLOR,
                                    spacing::NOTE_WIDTH))
      ->set_name("Note");
  if (packs) {
    _frame.body
        ->add_child(Ui::wrapped_label(packs->version_text(), text_size::settings::VERSION, VERSION_COLOR,
                                      spacing::NOTE_WIDTH))
        ->set_name("VersionInfo");
  }
}

void Settings::_add_switch(std::string_view word, bool on, void (Settings::*press)()) {
  auto tile = Tile::make(std::string(word) + "\n" + std::string(on ? WORD_ON : WORD_OFF),
                         painter_for(word, on), TILE_SIZE, text_size::settings::TILE);
  tile->set_name("Toggle_" + std::string(word));
  tile->set_opacity(on ? 1.0f : OFF_OPACITY);
  // The press member is captured as a pointer, so one handler serves all switches. It runs inside
  // the signal of a tile that paint() discards, which is why the old tiles are queued for freeing
  // rather than destroyed at once.
  tile->pressed.connect(*this, [this, press] {
    (this->*press)();
    paint();
  });
  _toggles->add_child(std::move(tile));
}

void Settings::_press_sound() {
  if (Sfx* sfx = _services().sfx.get()) sfx->set_muted(!sfx->muted());
}

void Settings::_press_music() {
  Prefs::set_bool(Prefs::MUSIC, !Prefs::music_on());
}

void Settings::_press_speech() {
  // Without a voice nothing is stored either, so the preference keeps its value. Otherwise the new
  // state goes both to the running voice and to the file, from which Prefs::apply sets the voice
  // at the next start: an enabled voice gives on = false, is disabled and stopped, and false is
  // saved.
  Voice* voice = _services().voice.get();
  if (!voice) return;
  const bool on = !voice->enabled();
  voice->set_enabled(on);
  // Silences the text being spoken and drops the queue, so turning speech on again repeats nothing.
  if (!on) voice->stop();
  Prefs::set_bool(Prefs::SPEECH, on);
}

void Settings::_press_captions() {
  if (Captions* captions = _services().captions.get()) captions->set_enabled(!captions->enabled());
}

}  // namespace qavrin

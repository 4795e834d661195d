// Pt: the party screens' own widgets, each painting its face with PtDraw. Every length in them is a multiple
// of the size unit `em` that the screen making them hands to their constructor; a screen whose unit changes
// makes its widgets anew (a widget keeps the unit it was made with).
//
// The three buttons (Btn, Switch, LevelBtn) keep the engine's button behaviour (press, toggle, disabled) but
// none of the theme's look: their engine text stays empty and each carries its word in a field of its own
// (`title`, `label`, `word`) that it paints. None of them takes focus or plays a sound: the screens do.
//
//   auto* go = row->add_child(std::make_unique<Pt::Btn>(em, "Start"));
//   go->configure(Pt::Btn::Kind::Main);
//   go->title = "להתחיל";
//   go->glyph = Pt::Glyph::Play;
//   go->pressed.connect(*this, [this] { _on_start(); });
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/signal.h"
#include "engine/render/canvas.h"
#include "engine/text/text_layout.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"
#include "kit/party/pt_draw.h"

namespace qavrin::Pt {

using PtDraw::Tex;
using qv::render::Canvas;
using qv::render::Color;
using qv::render::Rect;
using qv::render::Vec2;

inline constexpr Color INK = Color::from_rgba8(0x4b, 0x2f, 0x6e);
inline constexpr Color VIOLET = Color::from_rgba8(0x8a, 0x63, 0xe8);
inline constexpr Color SOFT = Color::from_rgba8(0xf6, 0xef, 0xfc);

// The alpha of a locked widget's ink and chip.
inline constexpr float LOCKED_ALPHA = 0.62f;
inline constexpr std::string_view WAITING = "ממתין...";

// Paints a chip's picture into the widget, in the widget's coordinates.
using ChipPainter = std::function<void(Canvas& canvas, const Rect& chip)>;

// One line of the app font drawn right to left, laid out again only when something changed.
class TextLine {
 public:
  // `size` is cut to whole pixels. The text is placed in [left, right] by `align`, its baseline at
  // `baseline`.
  void draw(Canvas& canvas, const qv::ui::Control& host, std::string_view text, float size, float left,
            float right, qv::text::Align align, float baseline, Color color);
  // The width of the text at `size`, as draw lays it out.
  float width(const qv::ui::Control& host, std::string_view text, float size);

 private:
  void update(const qv::ui::Control& host, std::string_view text, float size, float width,
              qv::text::Align align);
  qv::ui::TextBlock _block;
};

// paint_box over its own size; touches pass through it.
class GradBox : public qv::ui::Control {
 public:
  explicit GradBox(std::string name = "GradBox");
  PtDraw::BoxOptions options;
  // Drawn scaled by this about its centre (a pulse); its rectangle and input stay as they are.
  float scale = 1;

 protected:
  void draw(Canvas& canvas) override;
};

// The party background: a four-stop gradient in bands and three soft blobs; touches pass through it.
class Bg : public qv::ui::Control {
 public:
  explicit Bg(std::string name = "Bg");

 protected:
  void draw(Canvas& canvas) override;
};

enum class Glyph { None, Play, Chev, Lock };

class Btn : public qv::ui::Button {
 public:
  enum class Kind { Main, Alt, Back };

  Btn(float em, std::string name);
  // Keeps the kind and gives the box its style (sizes in the button's `em`).
  void configure(Kind kind);

  Kind kind() const { return _kind; }
  float em() const { return _em; }
  GradBox& box() const { return *_box; }
  // The face (box and contents) drawn scaled about the button's centre; touches still use its rectangle.
  float face_scale() const { return _box->scale; }
  void set_face_scale(float scale) { _box->scale = scale; }

  std::string title;
  std::string sub;
  Tex chip_tex;
  ChipPainter chip_draw;
  bool chip_round = false;
  Glyph glyph = Glyph::None;
  bool locked = false;

 private:
  void paint(Canvas& canvas);
  void paint_chip(Canvas& canvas, const Rect& chip);
  void paint_glyph(Canvas& canvas, Vec2 center, float width);

  float _em;
  Kind _kind = Kind::Main;
  GradBox* _box;
  TextLine _title_line, _title_shadow, _sub_line;
};

// A toggle row: chip at the right, label, and a track with a knob at the left. A completed press of an
// enabled switch flips it and emits `toggled`; set_on does not.
class Switch : public qv::ui::Button {
 public:
  Switch(float em, std::string name);

  bool is_on() const { return _on; }
  void set_on(bool on);
  qv::Signal<bool> toggled;

  std::string label;
  Tex chip_tex;
  ChipPainter chip_draw;
  bool chip_warm = false;
  bool locked = false;

 protected:
  void draw(Canvas& canvas) override;
  void activate() override;

 private:
  float _em;
  bool _on = false;
  TextLine _label_line;
};

// A choice with up to three stars over its word; gold while on.
class LevelBtn : public qv::ui::Button {
 public:
  LevelBtn(float em, std::string name);

  bool is_on() const { return _on; }
  void set_on(bool on);
  GradBox& box() const { return *_box; }

  std::string word;
  int stars = 1;  // 0..3
  bool locked = false;
  // What the screen needs to know of the choice (an extra's id and option index); the widget never reads it.
  std::string extra_id;
  int option = 0;

 private:
  void paint(Canvas& canvas);

  float _em;
  bool _on = false;
  GradBox* _box;
  TextLine _word_line;
};

// A round portrait, or a dashed empty ring; touches pass through it.
class Face : public qv::ui::Control {
 public:
  explicit Face(float em, std::string name = "Face");
  Tex tex;
  bool empty = false;
  bool ghost = false;

 protected:
  void draw(Canvas& canvas) override;

 private:
  float _em;
};

// One seat of the lobby: a card with a face, a name line and a state line. A touchable seat emits `tapped`
// on the release that follows a press on it; an untouchable one swallows touches without a word.
class Seat : public qv::ui::Control {
 public:
  // "me", "human", "guest", "bot", "blocked" or "empty".
  Seat(float em, int index, std::string name = "Seat");

  void set_seat(std::string kind, std::string name_text, std::string state_text, Tex picture, bool touchable);

  int index() const { return _index; }
  const std::string& kind() const { return _kind; }
  const std::string& name_text() const { return _name_text; }
  const std::string& state_text() const { return _state_text; }
  bool touchable() const { return _touchable; }
  Face& face() const { return *_face; }

  qv::Signal<int> tapped;

 protected:
  void draw(Canvas& canvas) override;
  void gui_input(qv::InputEvent& event) override;
  void pointer_cancelled() override { _held = false; }
  void size_changed() override { place_face(); }

 private:
  void place_face();

  float _em;
  int _index;
  std::string _kind = "empty";
  std::string _name_text;
  std::string _state_text;
  bool _touchable = false;
  bool _held = false;
  Face* _face;
  TextLine _name_line, _state_line;
};

// A soft card with a line of text and an hourglass at its right; touches pass through it.
class Note : public qv::ui::Control {
 public:
  Note(float em, std::string name);
  std::string text;

 protected:
  void draw(Canvas& canvas) override;

 private:
  float _em;
  TextLine _line;
};

}  // namespace qavrin::Pt

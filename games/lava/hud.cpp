/*
 * Builds the HUD's control tree once, in the constructor, and keeps a weak handle to each part it
 * touches later. The tree owns the controls, so methods read a handle afresh and skip the work
 * when it gives null. From then on the game pushes state in through the setters, while button
 * presses go out as signals that change nothing here by themselves. Every frame process() puts the
 * top strip and the two loose buttons back in place, so a new screen size or safe area needs no
 * event.
 */
#include "games/lava/hud.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/style_box.h"
#include "kit/avatar_dot.h"
#include "kit/page/glyphs.h"
#include "kit/palette.h"
#include "kit/ui.h"
#include "shell/word_rule.h"

namespace qavrin::lava {
namespace {

using qv::render::Color;
using qv::render::Vec2;

constexpr Color WIN_DIM{0.12f, 0.03f, 0.2f, 0.5f};
constexpr Color DONE_RING = palette::rgb(0x7be39a);
constexpr Color WAIT_RING{1, 1, 1, 0.85f};
constexpr Color MUTE_SLASH = palette::rgb(0xd9455f);
constexpr Color CIRCLE_SHADOW{0.15f, 0.04f, 0.12f, 0.3f};
constexpr Color CIRCLE_RING = palette::LIGHT_PINK;

// The window's right and top safe-area insets in window pixels; 0 when either has no width.
glm::vec2 right_top_insets() {
  const qv::os::WindowState& ws = qv::os::window_state();
  const qv::os::WindowSize window = ws.window_size();
  const qv::os::WindowRect safe = ws.safe_area();
  if (window.width <= 0 || safe.width <= 0) return {0, 0};
  return {static_cast<float>(window.width - safe.right()), static_cast<float>(safe.y)};
}

}  // namespace

// The round mute button: a white disc with the speaker, slashed in red while muted. It reacts on the press.
class Hud::MuteCircle : public qv::ui::Button {
 public:
  // Keeps a reference to the HUD and reads its _muted while drawing, so there is no second copy of
  // the flag to keep in step.
  explicit MuteCircle(Hud& hud) : qv::ui::Button("", "MuteBtn"), _hud(hud) {
    set_custom_minimum_size({STRIP, STRIP});
    set_size({STRIP, STRIP});
    set_mouse_filter(qv::ui::MouseFilter::Stop);
    set_focus_mode(qv::ui::FocusMode::None);
    // It draws itself: no box, so nothing widens it past its circle.
    qv::ui::StyleBox none;
    none.kind = qv::ui::StyleBox::Kind::Empty;
    set_styles(none);
  }

 protected:
  void draw(qv::render::Canvas& canvas) override {
    // The centre is (28, 28) in a 56 px box. Later calls paint over earlier ones: the shadow, 3 px
    // lower, shows only as a rim under the disc, and the slash has to come after the speaker.
    const Vec2 c{STRIP / 2, STRIP / 2};
    canvas.draw_circle({c.x, c.y + 3}, STRIP / 2, CIRCLE_SHADOW);
    canvas.draw_circle(c, STRIP / 2, palette::WHITE);
    canvas.draw_ring(c, STRIP / 2 - 3, STRIP / 2, CIRCLE_RING);
    Glyphs::speaker(canvas, c, 17, palette::INK, _hud._muted ? Glyphs::Sound::Off : Glyphs::Sound::On);
    if (_hud._muted) canvas.draw_line({c.x - 16, c.y + 16}, {c.x + 16, c.y - 16}, 4, MUTE_SLASH);
  }

 private:
  Hud& _hud;
};

Hud::Hud() : qv::ui::CanvasLayer(LAYER, "Hud") {
  _build();
}

Hud::~Hud() = default;

void Hud::_build() {
  auto root_owned = std::make_unique<qv::ui::Control>("HudRoot");
  // The raw pointer stays good after the move below, since moving a unique_ptr hands over the
  // object without relocating it.
  qv::ui::Control* root = root_owned.get();
  root->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  root->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  root->set_theme(Ui::theme());
  root->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _root = add_child(std::move(root_owned));

  TouchPad* pad = root->add_child(std::make_unique<TouchPad>());
  pad->action_label = "קפיצה";
  pad->action_pressed.connect(*this, [this] { jump_pressed.emit(); });
  _pad = pad;

  auto message = Ui::label("", 120);
  message->set_name("Message");
  message->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  message->set_h_align(qv::ui::HAlign::Center);
  message->set_v_align(qv::ui::VAlign::Center);
  message->hide();
  _message = root->add_child(std::move(message));

  // The win panel: a dim layer and a centred column.
  auto screen = Ui::screen(WIN_DIM);
  screen.root->set_name("WinPanel");
  screen.column->set_separation(20);
  screen.column->add_child(Ui::label("הצלחנו!", 96, palette::TITLE_GOLD));
  _win_text = screen.column->add_child(Ui::label("", 36));
  auto row = Ui::centred_row(24, "WinRow");
  _again = row->add_child(Ui::button("שוב"));
  _levels = row->add_child(Ui::button("שלב אחר"));
  screen.column->add_child(std::move(row));
  _again->pressed.connect(*this, [this] { again_pressed.emit(); });
  _levels->pressed.connect(*this, [this] { levels_pressed.emit(); });
  screen.root->hide();
  _win = root->add_child(std::move(screen.root));

  auto update = Ui::button("יש גרסה חדשה, להורדה", 28);
  update->set_name("UpdateBtn");
  update->set_custom_minimum_size({420, 60});
  update->hide();
  update->pressed.connect(*this, [this] {
    // _url is empty until notice() stores one, and an empty URL fails the check, so nothing is
    // emitted before then.
    if (is_web_url(_url)) update_pressed.emit(_url);
  });
  _update = root->add_child(std::move(update));

  auto mute = std::make_unique<MuteCircle>(*this);
  WordRule::mark_titled(*mute);
  // button_down fires on the touch itself, where pressed would not give the immediate reaction.
  // The handler leaves _muted alone; the picture changes once the game calls set_muted().
  mute->button_down.connect(*this, [this] { mute_pressed.emit(); });
  _mute = root->add_child(std::move(mute));

  auto others = std::make_unique<qv::ui::Control>("Others");
  others->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  others->set_size({OTHERS_SIZE.x, OTHERS_SIZE.y});
  others->hide();
  _others = root->add_child(std::move(others));

  auto view = Ui::button("מבט", 28);
  view->set_name("ViewBtn");
  view->set_custom_minimum_size({150, 60});
  view->hide();
  view->pressed.connect(*this, [this] { view_pressed.emit(); });
  _view = root->add_child(std::move(view));
  // Has to follow the assignment of _view, because it styles the button through that handle. This
  // gives the button its first, unpressed look.
  set_view_pressed(false);
  _place_strip();
}

// Positions count from the left edge even though the root lays out right to left. With a 1280 px
// wide root and no insets, mute_right is 1280 - 78 = 1202, the circle spans 1146 to 1202 and the
// dots row 832 to 1132. The row is 40 px high at y 16 and the circle 56 px at y 8, so both centre
// on y 36.
void Hud::_place_strip() {
  qv::ui::Control* root = _root.get();
  if (!root) return;
  const Vec2 size = root->size();
  const glm::vec2 inset = right_top_insets();
  const float mute_right = size.x - (12 + inset.x + STRIP + 10);
  if (auto* mute = _mute.get()) mute->set_position({mute_right - STRIP, 8 + inset.y});
  if (auto* others = _others.get())
    others->set_position({mute_right - STRIP - 14 - OTHERS_SIZE.x, 16 + inset.y});
  if (auto* update = _update.get()) {
    // Measured again on each pass, so the button stays centred when its minimum size changes.
    const Vec2 s = update->minimum_size();
    update->set_size(s);
    update->set_position({(size.x - s.x) / 2, 12});
  }
  if (auto* view = _view.get()) {
    const Vec2 s = view->minimum_size();
    view->set_size(s);
    view->set_position({size.x - 56 - s.x, size.y - 272 - s.y});
  }
}

void Hud::process(double /*dt_s*/) {
  _place_strip();
}

void Hud::say(std::string text, int size) {
  // Counted even for an empty text or a lost label, so whatever was said last always outdates a
  // notice still waiting to clear.
  ++_message_gen;
  qv::ui::Label* m = _message.get();
  if (!m) return;
  m->set_font_size(size);
  // Must read the text before the next line moves it away.
  m->set_visible(!text.empty());
  m->set_text(std::move(text));
}

bool Hud::is_web_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == ':' || rest.size() > 2048) return false;
  return std::none_of(url.begin(), url.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; });
}

// The two outcomes don't mix: a web URL leaves the message line and its counter alone, and a plain
// notice leaves an update button already on show as it is.
void Hud::notice(std::string text, std::string url) {
  if (is_web_url(url)) {
    _url = std::move(url);
    if (auto* b = _update.get()) {
      b->set_text(text + ", להורדה");
      b->show();
    }
    return;
  }
  say(std::move(text), 36);
  // Taken after say() has raised the counter, so it names this very message. If say() made it 5
  // and a countdown then makes it 6, the timer finds 6 instead of 5 and clears nothing.
  const int mine = _message_gen;
  // Outside a tree there is nothing to create the timer, so the text stays until the next say().
  if (!tree()) return;
  tree()->create_timer(NOTICE_S, qv::ProcessMode::Always).timeout.connect(*this, [this, mine] {
    if (_message_gen == mine) say("");
  });
}

// The text is replaced on hiding as well, so show_win(false) with no text also blanks the line.
void Hud::show_win(bool on, std::string text) {
  if (auto* t = _win_text.get()) t->set_text(std::move(text));
  if (auto* w = _win.get()) w->set_visible(on);
}

void Hud::set_controls(bool on) {
  _controls = on;
  if (auto* p = _pad.get()) p->set_controls(on);
  if (auto* v = _view.get()) v->set_visible(on);
}

void Hud::set_others(const std::vector<Other>& list) {
  // The flag lets the very first call through even when its list is empty and so equals the
  // initial _last_others. The comparison goes by order too: the same players in another order
  // cause a rebuild.
  if (_others_set && list == _last_others) return;
  _others_set = true;
  _last_others = list;
  ++_dots_builds;
  qv::ui::Control* row = _others.get();
  if (!row) return;
  // Comes before the loop so that only the old dots are queued for removal, not the new ones.
  row->queue_free_children();
  // Packed against the row's right end, the first entry rightmost.
  float right = OTHERS_SIZE.x;
  for (const Other& o : list) {
    auto dot = AvatarDot::make(o.id, DOT_PX, o.done ? DONE_RING : WAIT_RING);
    dot->set_position({right - DOT_PX, (OTHERS_SIZE.y - DOT_PX) / 2});
    dot->set_size({DOT_PX, DOT_PX});
    row->add_child(std::move(dot));
    right -= DOT_PX + DOT_GAP;
  }
  row->set_visible(!list.empty());
}

void Hud::set_muted(bool on) {
  _muted = on;
}

void Hud::set_view_pressed(bool on) {
  _view_on = on;
  if (auto* v = _view.get())
    v->set_styles(Ui::box(on ? palette::PRESSED_PINK : palette::BUTTON_PINK, palette::WHITE));
}

glm::vec2 Hud::take_cam_drag() {
  auto* p = _pad.get();
  return p ? p->take_cam_drag() : glm::vec2(0);
}

glm::vec2 Hud::stick() const {
  auto* p = _pad.get();
  return p ? p->stick() : glm::vec2(0);
}

}  // namespace qavrin::lava

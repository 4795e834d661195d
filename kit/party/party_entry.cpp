/*
 * Builds a screen with two ways into a game and keeps it fitted to its size. Entering the tree
 * makes a fixed background and stage, and _fit_now then fills the stage through _build whenever
 * the fit calls for it, with _layout placing the result. The widget pointers belong to the latest
 * build, while the search clock, the idle clock and the loaded pictures live in the screen itself
 * and so outlast a rebuild. Each frame process advances both clocks, which drive the pulse and the
 * offer. The icon and portrait arrive from coroutines, before or after a build, so both the build
 * and the coroutine set them.
 */
#include "kit/party/party_entry.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "kit/party/portrait.h"
#include "kit/party/pt_art.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::ui::HAlign;
using qv::ui::SizeFlags;

// A missing key, a value that is not a string or a definition that is not an object gives an empty
// string, so the labels can be built from any definition.
std::string text_of(const qv::Json& j, std::string_view key) {
  if (!j.is_object()) return {};
  const auto it = j.find(std::string(key));
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Pointer movement is left out, so moving a mouse without clicking does not stop the pulse.
bool is_touch_or_button(const qv::InputEvent& e) {
  return e.type == qv::InputEvent::Type::Touch || e.type == qv::InputEvent::Type::MouseButton;
}

}  // namespace

PartyEntry::PartyEntry() : Control("PartyEntry") {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_layout_direction(qv::ui::LayoutDirection::Rtl);
  // Sees the touches that land on the screen's background; the buttons report theirs themselves.
  set_mouse_filter(qv::ui::MouseFilter::Pass);
  resized.connect(*this, [this] { _fit_now(); });
}

// Only stores the definition. The labels read it in _build, so a call after a build would show no
// sooner than the next one.
void PartyEntry::setup(const qv::Json& def) {
  _def = def.is_object() ? def : qv::Json::object();
}

// Holds the doll weakly: the caller keeps it alive until the render. A doll freed before the
// screen enters the tree simply gives no portrait.
void PartyEntry::set_my_doll(const qv::scene3d::Node3D* doll) {
  if (!doll) return;
  _doll = doll;
  if (is_inside_tree()) {
    _render_portrait();
  } else {
    _doll_waiting = true;
  }
}

std::string PartyEntry::status() const {
  return _status ? _status->text() : std::string{};
}

void PartyEntry::enter_tree() {
  Control::enter_tree();
  // Entering the tree again must not add a second background and stage or fetch the icon twice.
  if (!_stage) {
    set_theme(Ui::theme());
    auto bg = std::make_unique<Pt::Bg>();
    bg->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    add_child(std::move(bg));
    auto stage = std::make_unique<qv::ui::Control>("Stage");
    stage->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    // The stage covers the whole screen, so it has to let touches through for gui_input to see
    // them.
    stage->set_mouse_filter(qv::ui::MouseFilter::Ignore);
    _stage = add_child(std::move(stage));
    _fetch_icon();
  }
  if (_doll_waiting) {
    _doll_waiting = false;
    _render_portrait();
  }
  // Size changes before this point found no stage and built nothing, so the first build cannot be
  // left to the resized signal.
  _fit_now();
}

void PartyEntry::_fit_now() {
  if (!_stage || size().x < PtScreen::MIN_SIDE || size().y < PtScreen::MIN_SIDE) return;
  const PtScreen::ScreenFit next = PtScreen::fit(size(), px_per_unit, PtScreen::Modes::EntryModes);
  // The count is tested first because before any build _fit holds no real fit to compare with. A
  // resize that keeps the fit only moves the column.
  if (_builds == 0 || PtScreen::needs_rebuild(_fit, next)) {
    _fit = next;
    _build();
  }
  _layout();
}

void PartyEntry::_build() {
  // The old widgets go with their column. All five widget pointers are set anew further down,
  // before _layout or process can use them again.
  _stage->queue_free_children();
  ++_builds;
  const float em = _fit.em;
  const bool compact = _fit.mode == 'l';
  auto column = std::make_unique<qv::ui::VBox>("Column");
  column->set_separation(0.85f * em);
  column->set_mouse_filter(qv::ui::MouseFilter::Ignore);

  auto banner = PtScreen::card("Banner", PtScreen::warm_card(em), (compact ? 0.6f : 0.9f) * em);
  auto chip = std::make_unique<qv::ui::Control>("Volcano");
  const float chip_side = (compact ? 2.8f : 4.2f) * em;
  chip->set_custom_minimum_size({chip_side, chip_side});
  chip->set_h_size_flags(SizeFlags::ShrinkCenter);
  chip->set_v_size_flags(SizeFlags::ShrinkCenter);
  chip->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  qv::ui::Control* chip_self = chip.get();
  // The control owns this callback, so the raw pointer lives as long as the callback does. The
  // size is read at draw time, since layout has not set it yet.
  chip->on_draw = [chip_self](qv::render::Canvas& c) {
    PtScreen::paint_volcano(c, {0, 0, chip_self->size().x, chip_self->size().y});
  };
  auto titles = std::make_unique<qv::ui::VBox>("Titles");
  titles->set_separation(0.15f * em);
  titles->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  titles->set_v_size_flags(SizeFlags::ShrinkCenter);
  titles->add_child(PtScreen::label("ShowTitle", text_of(_def, "name"), (compact ? 1.5f : 2.0f) * em, Pt::INK,
                                    HAlign::Center));
  titles->add_child(PtScreen::label("ShowTagline", text_of(_def, "tagline"), (compact ? 0.85f : 1.0f) * em,
                                    qv::render::Color::from_hex("8a6a8e"), HAlign::Center));
  if (compact) {
    auto line = std::make_unique<qv::ui::HBox>("BannerRow");
    line->set_separation(0.8f * em);
    line->set_alignment(qv::ui::BoxAlignment::Center);
    line->set_mouse_filter(qv::ui::MouseFilter::Ignore);
    line->add_child(std::move(titles));
    line->add_child(std::move(chip));
    banner->add_child(std::move(line));
  } else {
    auto stack = std::make_unique<qv::ui::VBox>("BannerStack");
    stack->set_separation(0.5f * em);
    stack->set_mouse_filter(qv::ui::MouseFilter::Ignore);
    stack->add_child(std::move(chip));
    stack->add_child(std::move(titles));
    banner->add_child(std::move(stack));
  }
  column->add_child(std::move(banner));

  const float main_h = (compact ? 4.2f : 5.0f) * em;
  auto open_card = PtScreen::card("OpenCard", PtScreen::light_card(em), (compact ? 0.5f : 0.8f) * em);
  auto open = std::make_unique<Pt::Btn>(em, "OpenGame");
  open->configure(Pt::Btn::Kind::Main);
  open->title = "לפתוח משחק";
  open->sub = "לבד או עם חברים";
  open->glyph = Pt::Glyph::Chev;
  // Still empty when the icon has not arrived; _fetch_icon then sets it on the button directly.
  open->chip_tex = _icon;
  open->set_custom_minimum_size({18 * em, main_h});
  // Press and release both restart the idle clock, so after a long press the wait for the pulse
  // counts from the release.
  open->button_down.connect(*this, [this] { _touched(); });
  open->button_up.connect(*this, [this] { _touched(); });
  open->pressed.connect(*this, [this] {
    _idle_s = 0;
    open_requested.emit();
  });
  _open_btn = open_card->add_child(std::move(open));
  column->add_child(std::move(open_card));

  auto join = std::make_unique<Pt::Btn>(em, "JoinGame");
  join->configure(Pt::Btn::Kind::Alt);
  join->title = "להצטרף למשחק";
  join->sub = "לחפש משחק פתוח";
  join->chip_round = true;
  join->chip_tex = _my_tex;
  join->set_custom_minimum_size({18 * em, (compact ? 3.8f : 4.4f) * em});
  join->button_down.connect(*this, [this] { _touched(); });
  join->button_up.connect(*this, [this] { _touched(); });
  join->pressed.connect(*this, [this] { _press_join(); });
  _join_btn = column->add_child(std::move(join));

  _status = column->add_child(
      PtScreen::label("Status", "", (compact ? 0.95f : 1.1f) * em, Pt::INK, HAlign::Center));

  auto offer = std::make_unique<Pt::Btn>(em, "OfferOpen");
  offer->configure(Pt::Btn::Kind::Alt);
  offer->title = "לפתוח בעצמנו";
  offer->set_custom_minimum_size({14 * em, (compact ? 3.2f : 3.8f) * em});
  offer->set_h_size_flags(SizeFlags::ShrinkCenter);
  offer->button_down.connect(*this, [this] { _touched(); });
  offer->button_up.connect(*this, [this] { _touched(); });
  offer->pressed.connect(*this, [this] { open_requested.emit(); });
  _offer = column->add_child(std::move(offer));

  _column = _stage->add_child(std::move(column));
  // Needs the join button, status and offer in place. It leaves _search_s alone, so a search that
  // was running goes on behind the fresh widgets.
  _show_search_off();
}

// Centres the column, at least as wide as its content needs. At 720×1280 with em 21 in mode 'p'
// the margin is 29.4, so the width is min(661.2, 630) = 630 and x is 45. A column too tall to
// centre starts at the top margin.
void PartyEntry::_layout() {
  if (!_column) return;
  const float em = _fit.em;
  const float margin = (_fit.mode == 'l' ? 0.8f : 1.4f) * em;
  const float w = std::min(size().x - 2 * margin, (_fit.mode == 'l' ? 26.0f : 30.0f) * em);
  const qv::render::Vec2 min = _column->minimum_size();
  const float cw = std::max(w, min.x);
  _column->set_position({(size().x - cw) / 2, std::max(margin, (size().y - min.y) / 2)});
  _column->set_size({cw, min.y});
}

void PartyEntry::_show_search_off() {
  // _build sets the join button, status and offer together, so one test covers all three.
  if (!_join_btn) return;
  _join_btn->set_disabled(false);
  _join_btn->set_opacity(1);
  _status->set_text("");
  _offer->hide();
}

void PartyEntry::_show_offer() {
  if (!_offer) return;
  _status->set_text(std::string(NOT_FOUND));
  _offer->show();
  // The offer adds height to the column, which must be centred again.
  _layout();
}

void PartyEntry::_press_join() {
  // Zero or more means a search is running and process counts it up; -1 means none.
  _search_s = 0;
  _status->set_text(std::string(SEARCHING));
  _join_btn->set_disabled(true);
  _join_btn->set_opacity(0.55f);
  // Emitted last, so a handler that calls no_server or cancel_search at once has the final say
  // over what is shown.
  join_requested.emit();
}

// Works with or without a search. If one is running, its clock goes on, but process finds the
// offer already visible and does nothing more.
void PartyEntry::no_server() {
  if (_join_btn) {
    _join_btn->set_disabled(true);
    _join_btn->set_opacity(0.55f);
  }
  _show_offer();
}

void PartyEntry::cancel_search() {
  _search_s = -1;
  _show_search_off();
}

void PartyEntry::_touched() {
  _idle_s = 0;
  // Resets the scale at once instead of leaving a half-grown button until the next process.
  if (_open_btn) _open_btn->set_face_scale(1);
}

void PartyEntry::gui_input(qv::InputEvent& event) {
  if (is_touch_or_button(event)) _touched();
}

void PartyEntry::process(double dt_s) {
  // A build is laid out by the layout pass after it, and drawn with it; by the next frame's process that
  // frame is on screen. Whoever pictures the screen from outside waits for this line.
  if (_shown_build != _builds && _open_btn && _open_btn->size().x > 0) {
    _shown_build = _builds;
    qv::log_info("party", "מסך הכניסה מוצג: {}×{}, פריסה {}", std::lround(size().x), std::lround(size().y),
                 _fit.mode);
  }
  _idle_s += dt_s;
  if (_open_btn) {
    // Starts from scale 1 without a jump, since the sine is 0 at HINT_S. At 5.2 s idle it is 1 +
    // 0.04 × sin(1), about 1.034; a full pulse takes about 1.26 s.
    _open_btn->set_face_scale(
        _idle_s >= HINT_S ? 1.0f + 0.04f * static_cast<float>(std::sin(5.0 * (_idle_s - HINT_S))) : 1.0f);
  }
  if (_search_s < 0) return;
  _search_s += dt_s;
  // The visibility test keeps this from running every frame after the time is up. It also brings
  // the offer back after a rebuild has hidden it.
  if (_search_s >= offer_after_s && _offer && !_offer->is_visible()) _show_offer();
}

qv::Task<void> PartyEntry::_fetch_icon() {
  std::string asset = "home-ic-games";
  auto fetch = PtArt::icon(live, std::move(asset));
  PtDraw::Tex tex = co_await fetch;
  if (!tex) co_return;
  _icon = std::move(tex);
  // There is no button yet if the icon comes before the first build; _build then takes it from
  // _icon.
  if (_open_btn) _open_btn->chip_tex = _icon;
}

qv::Task<void> PartyEntry::_render_portrait() {
  const qv::scene3d::Node3D* doll = _doll.get();
  if (!doll || !is_inside_tree()) co_return;
  auto render = Portrait::from_doll(this, doll);
  PtDraw::Tex tex = co_await render;
  // The screen may have left the tree while the render was under way; the picture is then dropped.
  if (!tex || !is_inside_tree()) co_return;
  _my_tex = std::move(tex);
  if (_join_btn) _join_btn->chip_tex = _my_tex;
}

}  // namespace qavrin

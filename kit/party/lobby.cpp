/*
 * Builds the gathering screen of a party game from its LobbyModel and turns taps into calls on
 * that model. A handler changes the model, the model's changed signal runs _refresh, and _refresh
 * writes the widgets from the model, so a change looks the same whoever made it. Size changes go
 * through _fit_now, which rebuilds the widgets if it must and then places them with _layout. setup
 * has to come before attach_party and before the lobby enters the tree, because without a model no
 * party signal is connected and nothing is built. Start either asks an active session to go or
 * emits the start config directly.
 */
#include "kit/party/lobby.h"

#include <algorithm>

#include "engine/core/scene_tree.h"
#include "engine/ui/grid_container.h"
#include "kit/party/portrait.h"
#include "kit/party/pt_art.h"
#include "kit/sfx.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;
using qv::ui::HAlign;
using qv::ui::SizeFlags;

// What the lobby shows of a game definition's extras: a few, each with a few options.
constexpr std::size_t MAX_EXTRAS = 4;
constexpr std::size_t MAX_OPTIONS = 6;

// The name ties a picture to its place: a switch's name, or "open" for the Start button.
// _apply_icons looks pictures up by it, so renaming a switch means renaming its entry here too.
struct IconAsset {
  std::string_view name;
  std::string_view asset;
};
constexpr IconAsset ICONS[] = {{"friends", "home-ic-friends"},
                               {"search", "home-ic-world"},
                               {"bots", "home-ic-users"},
                               {"open", "home-ic-games"}};

// Reads only real strings: a missing key, a non-object or a value such as the number 7 gives an
// empty string, which callers treat as absent text.
std::string text_of(const qv::Json& j, std::string_view key) {
  if (!j.is_object()) return {};
  const auto it = j.find(std::string(key));
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// The box only arranges its children, so it is set to ignore the mouse; the caller receives
// ownership and passes it on through add_child.
std::unique_ptr<qv::ui::VBox> column(std::string name, float gap) {
  auto box = std::make_unique<qv::ui::VBox>(std::move(name));
  box->set_separation(gap);
  box->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  return box;
}

std::unique_ptr<qv::ui::HBox> row(std::string name, float gap) {
  auto box = std::make_unique<qv::ui::HBox>(std::move(name));
  box->set_separation(gap);
  box->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  return box;
}

}  // namespace

Lobby::Lobby() : Control("Lobby") {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_layout_direction(qv::ui::LayoutDirection::Rtl);
  // A resize that comes before enter_tree does nothing, since _fit_now returns while there is no
  // stage.
  resized.connect(*this, [this] { _fit_now(); });
}

Lobby::~Lobby() = default;

// The signal is connected before the model is filled, so the model's first changed already arrives
// here; _refresh ignores it as long as no widgets are built.
void Lobby::setup(const qv::Json& def, bool host) {
  _model = std::make_unique<LobbyModel>();
  _model->changed.connect(*this, [this] {
    // Marked before _refresh, because _refresh asks _notice_holds whether the notice has been
    // overtaken by this very change.
    if (!_notice.empty()) _notice_changed_since = true;
    _refresh();
  });
  _model->setup(def, host);
}

// Needs the model from setup: the session is given a pointer to it while the lobby keeps
// ownership. Passing null detaches the lobby from its session, after which Start works locally.
void Lobby::attach_party(PartySession* party) {
  _party = party;
  _party_fell_back = false;
  if (!party || !_model) return;
  party->set_model(_model.get());
  party->go.connect(*this, [this](const qv::Json& cfg) { start_requested.emit(cfg); });
  party->waiting_changed.connect(*this, [this] { _refresh(); });
  party->joined.connect(*this, [this] { _refresh(); });
  party->notice.connect(*this, [this](const std::string& text) { _on_notice(text); });
  // From here on _party_connecting answers false, which enables Start again although the session
  // never became active.
  party->offline.connect(*this, [this] {
    _party_fell_back = true;
    _refresh();
  });
  _refresh();
}

void Lobby::set_my_portrait(PtDraw::Tex tex) {
  _my_tex = std::move(tex);
  _refresh();
}

// The doll is held weakly, so it may disappear before the portrait is rendered; _render_portrait
// looks again and gives up if it has. Outside the tree only a flag is set, and enter_tree picks it
// up.
void Lobby::set_my_doll(const qv::scene3d::Node3D* doll) {
  if (!doll) return;
  _doll = doll;
  if (is_inside_tree()) {
    _render_portrait();
  } else {
    _doll_waiting = true;
  }
}

// Null for a switch that was not built, such as "bots" in a game without bots. Don't keep the
// pointer: the next _build discards the widget behind it.
Pt::Switch* Lobby::switch_of(std::string_view name) const {
  const auto it = _switches.find(name);
  return it == _switches.end() ? nullptr : it->second;
}

void Lobby::enter_tree() {
  Control::enter_tree();
  // The background and the stage are made on the first entry only; entering the tree again reuses
  // them. Rebuilds empty the stage and leave the background alone.
  if (!_stage) {
    set_theme(Ui::theme());
    auto bg = std::make_unique<Pt::Bg>();
    bg->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    add_child(std::move(bg));
    auto stage = std::make_unique<qv::ui::Control>("Stage");
    stage->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    stage->set_mouse_filter(qv::ui::MouseFilter::Ignore);
    _stage = add_child(std::move(stage));
  }
  if (_doll_waiting) {
    _doll_waiting = false;
    _render_portrait();
  }
  _fit_now();
}

// ---- fit, build, layout

void Lobby::_fit_now() {
  // Sizes below MIN_SIDE are skipped, so a view that has not been given its real size yet does not
  // cause a build.
  if (!_stage || !_model || size().x < PtScreen::MIN_SIDE || size().y < PtScreen::MIN_SIDE) return;
  const PtScreen::ScreenFit next = PtScreen::fit(size(), px_per_unit, PtScreen::Modes::LobbyModes);
  // A screen too low for the full sizes takes the compact ones, as the compact landscape mode does.
  const bool tight = next.mode == 'l' || size().y < TIGHT_EMS * next.em;
  // The first build is forced by the counter, since _fit holds nothing worth comparing yet. With
  // TIGHT_EMS at 58 and an em of 10, a height of 579 is tight and 580 is not, unless the mode is
  // 'l'.
  if (_builds == 0 || PtScreen::needs_rebuild(_fit, next) || tight != _tight) {
    _fit = next;
    _tight = tight;
    _build();
  }
  _layout();
}

// The old widgets are queued for freeing, so the pointers to them are cleared first and then
// filled again by the three block builders. While _start is null _refresh returns at once, which
// keeps it off a half-built screen.
void Lobby::_build() {
  _stage->queue_free_children();
  _switches.clear();
  _levels.clear();
  _options.clear();
  _seats.fill(nullptr);
  _settings_cap = nullptr;
  _back = _skip = _start = nullptr;
  _guest_note = nullptr;
  _side = _stage->add_child(_side_block());
  _players = _stage->add_child(_players_card());
  _bottom = _stage->add_child(_bottom_row());
  ++_builds;
  // Pictures fetched for an earlier build are put on the new widgets here; the fetch itself is
  // begun once in the lobby's life.
  _apply_icons();
  if (!_icons_begun) {
    _icons_begun = true;
    _fetch_icons();
  }
  _refresh();
}

// Returns the banner and settings cards as one detached column. On the way it fills _settings_cap,
// _switches, _options and _levels with raw pointers to widgets that the returned tree owns.
std::unique_ptr<qv::ui::Control> Lobby::_side_block() {
  const float em = _fit.em;
  const bool compact = _tight;
  const float gap = (compact ? 0.6f : 0.9f) * em;
  auto side = column("Side", gap);

  auto banner = PtScreen::card("Banner", PtScreen::warm_card(em), (compact ? 0.6f : 0.9f) * em);
  auto line = row("BannerRow", 0.8f * em);
  line->set_alignment(qv::ui::BoxAlignment::Center);
  auto titles = column("Titles", 0.1f * em);
  titles->set_v_size_flags(SizeFlags::ShrinkCenter);
  titles->add_child(PtScreen::label("ShowTitle", text_of(_model->def, "name"), (compact ? 1.5f : 1.9f) * em,
                                    Pt::INK, HAlign::Center));
  if (_fit.mode == 'd') {
    titles->add_child(PtScreen::label("ShowTagline", text_of(_model->def, "tagline"), 0.95f * em,
                                      Color::from_hex("8a6a8e"), HAlign::Center));
  }
  line->add_child(std::move(titles));
  auto chip = std::make_unique<qv::ui::Control>("Volcano");
  const float chip_side = (compact ? 2.8f : 3.6f) * em;
  chip->set_custom_minimum_size({chip_side, chip_side});
  chip->set_v_size_flags(SizeFlags::ShrinkCenter);
  chip->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  // The drawing callback reads the size when it paints, so the picture follows whatever size the
  // layout gives the chip.
  qv::ui::Control* chip_self = chip.get();
  chip->on_draw = [chip_self](qv::render::Canvas& c) {
    PtScreen::paint_volcano(c, {0, 0, chip_self->size().x, chip_self->size().y});
  };
  line->add_child(std::move(chip));
  banner->add_child(std::move(line));
  side->add_child(std::move(banner));

  auto settings = PtScreen::card("Settings", PtScreen::light_card(em), (compact ? 0.6f : 0.9f) * em);
  auto body = column("SettingsBody", (compact ? 0.4f : 0.55f) * em);
  _settings_cap =
      body->add_child(PtScreen::label("SettingsCap", "", (compact ? 0.95f : 1.1f) * em, Pt::VIOLET));

  const struct {
    const char* name;
    const char* word;
    bool warm;
  } switches[] = {{"friends", "להזמין חברים", true},
                  {"search", "לחפש עוד שחקנים", false},
                  {"bots", "להוסיף בוטים", true}};
  for (const auto& s : switches) {
    // Leaving the switch out also leaves it out of _switches, so _refresh and _apply_icons need no
    // case of their own for a game without bots.
    if (std::string_view(s.name) == "bots" && !_model->bots_allowed()) continue;
    auto sw = std::make_unique<Pt::Switch>(em, std::string("Sw_") + s.name);
    sw->label = s.word;
    sw->chip_warm = s.warm;
    sw->set_custom_minimum_size({14 * em, (compact ? 2.5f : 2.9f) * em});
    // Copied into a string because the handler runs long after this loop and its table are gone.
    const std::string name = s.name;
    sw->toggled.connect(*this, [this, name](bool on) {
      Sfx::tap();
      if (name == "friends") _model->set_invite_friends(on);
      if (name == "search") _model->set_search_more(on);
      if (name == "bots") _model->set_bots(on);
    });
    _switches[name] = body->add_child(std::move(sw));
  }

  // One branch is a temporary, so the expression yields a copy whose life the reference extends to
  // the end of the function.
  const qv::Json& extras =
      _model->def.is_object() && _model->def.contains("extras") ? _model->def["extras"] : qv::Json::array();
  if (extras.is_array()) {
    // The limit counts positions in the definition, not rows shown: with five extras of which the
    // first has no id, positions 1 to 3 are shown and position 4 is not.
    for (std::size_t e = 0; e < extras.size() && e < MAX_EXTRAS; ++e) {
      const qv::Json& extra = extras[e];
      const std::string id = text_of(extra, "id");
      if (id.empty() || !extra.contains("options") || !extra["options"].is_array()) continue;
      auto extra_row = row("Extra_" + id, 0.4f * em);
      auto caption = PtScreen::label("ExtraCap", text_of(extra, "label"), 0.95f * em, Pt::INK);
      caption->set_v_size_flags(SizeFlags::ShrinkCenter);
      extra_row->add_child(std::move(caption));
      const qv::Json& options = extra["options"];
      for (std::size_t o = 0; o < options.size() && o < MAX_OPTIONS; ++o) {
        auto btn = std::make_unique<Pt::LevelBtn>(em, "Option");
        btn->word = options[o].is_string() ? options[o].get<std::string>() : std::string{};
        btn->stars = 0;
        btn->extra_id = id;
        btn->option = static_cast<int>(o);
        btn->set_custom_minimum_size({3.5f * em, (compact ? 2.2f : 2.6f) * em});
        btn->set_h_size_flags(SizeFlags::ExpandFill);
        // The button carries its own extra id and option index, so the handler needs only the
        // button, and _refresh can later compare the same two values with the model.
        Pt::LevelBtn* self = btn.get();
        btn->pressed.connect(*this, [this, self] {
          if (_model->host) _model->set_extra(self->extra_id, self->option);
        });
        _options.push_back(extra_row->add_child(std::move(btn)));
      }
      body->add_child(std::move(extra_row));
    }
  }

  if (_model->levels_on()) {
    auto block = column("LevelBlock", 0.3f * em);
    block->add_child(PtScreen::label("LevelCap", "רמה", 0.95f * em, Pt::INK));
    auto levels = row("LevelRow", 0.5f * em);
    levels->set_layout_direction(qv::ui::LayoutDirection::Ltr);
    // Added from 2 down to 0 in a left-to-right row, so the easiest level stands at the right,
    // where reading starts. Stars are level + 1, and _refresh gets the level back as stars - 1.
    for (int level = 2; level >= 0; --level) {
      auto btn = std::make_unique<Pt::LevelBtn>(em, "Level" + std::to_string(level));
      btn->word = std::string(LEVELS[static_cast<std::size_t>(level)]);
      btn->stars = level + 1;
      btn->set_custom_minimum_size({4 * em, (compact ? 2.9f : 3.4f) * em});
      btn->set_h_size_flags(SizeFlags::ExpandFill);
      btn->pressed.connect(*this, [this, level] {
        // A guest's press is answered with a sound and goes no further; set_level would refuse it
        // as well.
        if (!_model->host) {
          Sfx::say("oops");
          return;
        }
        Sfx::tap();
        _model->set_level(level);
      });
      _levels.push_back(levels->add_child(std::move(btn)));
    }
    block->add_child(std::move(levels));
    body->add_child(std::move(block));
  }
  settings->add_child(std::move(body));
  side->add_child(std::move(settings));
  return side;
}

std::unique_ptr<qv::ui::Control> Lobby::_players_card() {
  const float em = _fit.em;
  const bool compact = _tight;
  auto card = PtScreen::card("Players", PtScreen::light_card(em), (compact ? 0.6f : 0.9f) * em);
  auto body = column("PlayersBody", 0.5f * em);
  body->add_child(PtScreen::label("PlayersCap", "מי משחק", (compact ? 0.95f : 1.1f) * em, Pt::VIOLET));
  auto grid = std::make_unique<qv::ui::GridContainer>(4, "Seats");
  grid->set_layout_direction(qv::ui::LayoutDirection::Ltr);
  grid->set_h_separation(0.4f * em);
  grid->set_v_separation(0.4f * em);
  grid->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  for (int r = 0; r < 2; ++r) {
    // Columns are added from 3 down to 0 in a left-to-right grid, so the rows read 3 2 1 0 and 7 6
    // 5 4 and seat 0 stands at the top right. The index, not the position in the grid, links a
    // seat to its model slot.
    for (int c = 3; c >= 0; --c) {
      const int index = r * 4 + c;
      auto seat = std::make_unique<Pt::Seat>(em, index, "Seat" + std::to_string(index));
      seat->set_custom_minimum_size({(compact ? 3.6f : 4.2f) * em, (compact ? 5.5f : 5.9f) * em});
      seat->set_h_size_flags(SizeFlags::ExpandFill);
      seat->tapped.connect(*this, [this](int i) {
        // The model decides whether the seat may change; a refused tap returns false and makes no
        // sound.
        if (_model->toggle_block(i)) Sfx::say("pop");
      });
      _seats[static_cast<std::size_t>(index)] = grid->add_child(std::move(seat));
    }
  }
  body->add_child(std::move(grid));
  card->add_child(std::move(body));
  return card;
}

// Makes both the Start button and the guest's note, with the same width and height; _refresh shows
// one of them, depending on whether this player is the host.
std::unique_ptr<qv::ui::Control> Lobby::_bottom_row() {
  const float em = _fit.em;
  const bool compact = _tight;
  auto bottom = row("Bottom", 0.7f * em);
  const float h = (compact ? 4.0f : 4.4f) * em;

  auto back = std::make_unique<Pt::Btn>(em, "Back");
  back->configure(Pt::Btn::Kind::Back);
  back->title = "חזרה";
  back->set_custom_minimum_size({6.5f * em, h});
  back->pressed.connect(*this, [this] { back_requested.emit(); });
  _back = bottom->add_child(std::move(back));

  auto skip = std::make_unique<Pt::Btn>(em, "SkipWait");
  skip->configure(Pt::Btn::Kind::Alt);
  skip->title = "לא לחכות";
  skip->set_custom_minimum_size({7.5f * em, 0.8f * h});
  skip->set_v_size_flags(SizeFlags::ShrinkCenter);
  // Looked up at press time, because the session is held weakly and can be gone or replaced by
  // then.
  skip->pressed.connect(*this, [this] {
    if (PartySession* p = _party.get()) p->skip_wait();
  });
  _skip = bottom->add_child(std::move(skip));

  auto start = std::make_unique<Pt::Btn>(em, "Start");
  start->configure(Pt::Btn::Kind::Main);
  start->title = "להתחיל";
  start->glyph = Pt::Glyph::Play;
  start->set_custom_minimum_size({12 * em, h});
  start->set_h_size_flags(SizeFlags::ExpandFill);
  start->pressed.connect(*this, [this] { _press_start(); });
  _start = bottom->add_child(std::move(start));

  auto note = std::make_unique<Pt::Note>(em, "GuestNote");
  note->text = "ממתינים שמי שפתח יתחיל";
  note->set_custom_minimum_size({12 * em, h});
  note->set_h_size_flags(SizeFlags::ExpandFill);
  _guest_note = bottom->add_child(std::move(note));
  return bottom;
}

// Places the three blocks by hand from their minimum sizes, so it has to run again whenever a text
// or a visible button changes those sizes, and not only after a resize.
void Lobby::_layout() {
  if (!_side || !_players || !_bottom) return;
  const float em = _fit.em;
  const float w = size().x, h = size().y;
  const float margin = (_tight ? 0.8f : 1.2f) * em;
  const float gap = (_tight ? 0.8f : 1.1f) * em;
  const Vec2 side = _side->minimum_size(), players = _players->minimum_size(),
             bottom = _bottom->minimum_size();
  auto put = [](qv::ui::Control* c, float x, float y, float cw, float ch) {
    c->set_position({x, y});
    c->set_size({cw, ch});
  };
  // Two columns that do not fit side by side stand one under the other.
  const bool stacked = _fit.mode == 'p' || std::max(side.x, bottom.x) + gap + players.x > w - 2 * margin;
  if (stacked) {
    // The width is limited to 36 em but never goes below the widest block's minimum. With the
    // roomy margin of 1.2 em, a screen 40 em wide gives min(37.6, 36) = 36 em and x = 2 em.
    const float bw = std::max({std::min(w - 2 * margin, 36 * em), side.x, players.x, bottom.x});
    const float total = side.y + players.y + bottom.y + 2 * gap;
    const float x = (w - bw) / 2;
    // Centred when there is room; content taller than the screen starts at the margin, so its top
    // stays in view and the excess runs off the bottom.
    float y = std::max(margin, (h - total) / 2);
    put(_side, x, y, bw, side.y);
    y += side.y + gap;
    put(_players, x, y, bw, players.y);
    y += players.y + gap;
    put(_bottom, x, y, bw, bottom.y);
  } else if (_fit.mode == 'd') {
    // Here the bottom row stands under the settings, and the players fill the other column. At 80
    // em wide, (80 - 2.4 - 1.1) / 2 = 38.25 is cut to 30 em, which leaves x at 9.45 em if no block
    // needs more.
    const float col = std::max({std::min((w - 2 * margin - gap) / 2, 30 * em), side.x, bottom.x, players.x});
    const float left_h = side.y + gap + bottom.y;
    const float x = (w - 2 * col - gap) / 2;
    const float y = std::max(margin, (h - std::max(left_h, players.y)) / 2);
    put(_side, x, y, col, side.y);
    put(_bottom, x, y + side.y + gap, col, bottom.y);
    put(_players, x + col + gap, y, col, players.y);
  } else {
    // In the remaining mode the bottom row spans both columns and the gap between them, below the
    // taller of the two cards.
    const float col = std::max({std::min((w - 2 * margin - gap) / 2, 28 * em), side.x, players.x});
    const float top_h = std::max(side.y, players.y);
    const float x = (w - 2 * col - gap) / 2;
    const float y = std::max(margin, (h - top_h - gap - bottom.y) / 2);
    put(_side, x, y, col, side.y);
    put(_players, x + col + gap, y, col, players.y);
    put(_bottom, x, y + top_h + gap, 2 * col + gap, bottom.y);
  }
}

// ---- refresh

bool Lobby::_party_connecting() const {
  // True between attaching a session and its becoming active. A session that has fallen back or
  // has already received its go no longer counts, so neither keeps Start blocked.
  const PartySession* p = _party.get();
  return p && !_party_fell_back && !p->active() && !p->go_received();
}

// Each known notice is tied to the condition it reports: lost connection until the session is
// active, too few players until the count reaches the minimum, full until the model has changed
// and nobody is left unseated. Any other text lasts until the first model change after it.
bool Lobby::_notice_holds() const {
  const PartySession* p = _party.get();
  if (_notice == NOTICE_OFFLINE || _notice == NOTICE_CUT) return !p || !p->active();
  if (_notice == NOTICE_TOO_FEW) return _model->players_at_start() < _model->min_players();
  if (_notice == NOTICE_FULL) return !_notice_changed_since || _model->unseated() > 0;
  return !_notice_changed_since;
}

void Lobby::_on_notice(const std::string& text) {
  // The flag is reset together with the text, so changes made before this notice don't dismiss it.
  _notice = text;
  _notice_changed_since = false;
  _refresh();
}

// Writes the whole screen from the model and the session, and can be called at any time; before
// the first build it returns. The notice is checked first because the Start button's text below
// depends on it.
void Lobby::_refresh() {
  if (!_model || !_start) return;
  const LobbyModel& m = *_model;
  const bool host = m.host;
  if (!_notice.empty() && !_notice_holds()) _notice.clear();

  _settings_cap->set_text(host ? "הגדרות המשחק" : "הגדרות (רק מי שפתח משנה)");
  for (auto& [name, sw] : _switches) {
    sw->set_on(name == "friends" ? m.invite_friends : name == "search" ? m.search_more : m.bots_on);
    sw->locked = !host;
    sw->set_disabled(!host);
  }
  for (Pt::LevelBtn* b : _levels) {
    b->set_on(m.level == b->stars - 1);
    // Locked but not disabled, unlike the switches above, so that a guest's press can still reach
    // the handler that answers it.
    b->locked = !host;
  }
  for (Pt::LevelBtn* b : _options) {
    // An extra with no stored whole number shows its first option as chosen.
    int chosen = 0;
    if (m.extras.is_object() && m.extras.contains(b->extra_id) && m.extras[b->extra_id].is_number_integer())
      chosen = m.extras[b->extra_id].get<int>();
    b->set_on(chosen == b->option);
    b->locked = !host;
  }

  // Bots are numbered in slot order, not by seat index: bots in slots 2 and 5 use bot_kc(0) and
  // bot_kc(1).
  int bot_n = 0;
  for (int i = 0; i < LobbyModel::MAX_SLOTS; ++i) {
    Pt::Seat* seat = _seats[static_cast<std::size_t>(i)];
    if (!seat) continue;
    const LobbySlot& slot = m.slots[static_cast<std::size_t>(i)];
    switch (slot.kind) {
      case SlotKind::Me:
        seat->set_seat("me", "אני", "מחובר", _my_tex, false);
        break;
      case SlotKind::Friend:
        seat->set_seat("human", slot.name.empty() ? "חבר" : slot.name, slot.wait ? "ממתין..." : "מחובר",
                       nullptr, false);
        break;
      case SlotKind::Stranger:
        seat->set_seat("guest", "שחקן", "מחובר", PtArt::portrait(slot.kc), false);
        break;
      case SlotKind::Bot:
        seat->set_seat("bot", "בוט", "משחק איתנו", PtArt::portrait(PtArt::bot_kc(bot_n++)),
                       host && m.bots_on);
        break;
      case SlotKind::Blocked:
        seat->set_seat("blocked", "חסום", "", nullptr, host);
        break;
      case SlotKind::Empty:
        seat->set_seat("empty", "מקום פנוי", "", nullptr, host);
        break;
    }
  }

  const bool connecting = _party_connecting();
  const bool can = m.can_start() && !connecting;
  // A notice comes first, then the model's own reason for not starting; the connecting text
  // appears only when the model has no reason to give.
  _start->sub = !_notice.empty()                       ? _notice
                : connecting && m.start_hint().empty() ? "מתחברים..."
                                                       : m.start_hint();
  _start->locked = !can;
  _start->glyph = can ? Pt::Glyph::Play : Pt::Glyph::Lock;
  _start->set_opacity(can ? 1.0f : 0.72f);
  // Disabled only while connecting. With too few players the button is merely locked, so a press
  // still gets the sound in _press_start.
  _start->set_disabled(connecting);
  const PartySession* p = _party.get();
  _skip->set_visible(p && p->pending_count() > 0 && host);
  _start->set_visible(host);
  _guest_note->set_visible(!host);
  // New texts and hidden or shown buttons can change the minimum sizes, so the blocks are placed
  // again.
  _layout();
}

// Tests the conditions again instead of relying on the button's look.
void Lobby::_press_start() {
  if (!_model || _party_connecting()) return;
  const double now = tree() ? tree()->time() : 0.0;
  // After a start at 10.0 a press at 10.5 is dropped and one at 11.0 passes. The initial -1e9 lets
  // the first press through even at time 0, and refused presses don't move the mark.
  if (now - _last_start_s < START_DEBOUNCE_S) return;
  if (!_model->can_start()) {
    Sfx::say("oops");
    return;
  }
  _last_start_s = now;
  Sfx::say("chime");
  PartySession* p = _party.get();
  // With an active session the start comes back through its go signal, which attach_party forwards
  // as start_requested. Emitting here as well would start the game twice.
  if (p && p->active()) {
    p->request_go();
  } else {
    start_requested.emit(_model->start_config());
  }
}

// ---- pictures

void Lobby::_apply_icons() {
  // A picture not fetched yet gives null, and the painting function is set in either case. Runs
  // after each build and each arriving picture, so it must stay harmless to repeat.
  auto icon = [this](std::string_view name) -> PtDraw::Tex {
    const auto it = _icons.find(name);
    return it == _icons.end() ? nullptr : it->second;
  };
  for (auto& [name, sw] : _switches) {
    sw->chip_tex = icon(name);
    sw->chip_draw = PtScreen::paint_dot;
  }
  if (_start) {
    _start->chip_tex = icon("open");
    _start->chip_draw = PtScreen::paint_pad;
  }
}

// Fetches one picture at a time and shows each as it comes. A failed one is skipped without
// stopping the rest, and a rebuild in between does no harm because the results are kept in _icons.
qv::Task<void> Lobby::_fetch_icons() {
  for (const IconAsset& entry : ICONS) {
    std::string asset(entry.asset);
    auto fetch = PtArt::icon(live, std::move(asset));
    PtDraw::Tex tex = co_await fetch;
    if (!tex) continue;
    _icons[std::string(entry.name)] = std::move(tex);
    _apply_icons();
  }
}

qv::Task<void> Lobby::_render_portrait() {
  const qv::scene3d::Node3D* doll = _doll.get();
  if (!doll || !is_inside_tree()) co_return;
  auto render = Portrait::from_doll(this, doll);
  PtDraw::Tex tex = co_await render;
  // The lobby may have left the tree while the render was under way, so that is checked again
  // before the result is used.
  if (tex && is_inside_tree()) set_my_portrait(std::move(tex));
}

}  // namespace qavrin

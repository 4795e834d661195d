/*
 * Shows invites from the hub as cards over the screen and sends the player's answers back. The
 * hub's signals, connected in ready(), lead to one handler for each family of invite; it builds a
 * panel and hands it to _open, which puts it in the tree, starts its life timer and records it
 * under a tag. Timeouts, withdrawals and answers all close a card through _remove. A Yes to a game
 * also leaves an entry in _waiting, and a ticket is passed on through accepted only while that
 * entry stands. The services must be set before ready() runs, since the signals are connected
 * nowhere else.
 */
#include "shell/invites.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/render/canvas.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "kit/avatar_dot.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/hub_fields.h"
#include "shell/node_names.h"
#include "shell/sized_button.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::ui::Side;

constexpr Color CARD_FACE{0.2f, 0.08f, 0.35f, 0.96f};
constexpr Color BAR_TRACK{1, 1, 1, 0.22f};
// Half the height, so the bar's ends are full half circles.
constexpr float BAR_RADIUS = InviteBar::HEIGHT / 2;
constexpr float BUTTON_MIN_WIDTH = 220;
constexpr float BUTTON_GAP = 24;
constexpr float COLUMN_GAP = 10;
constexpr float GROUP_DOT = 80;
constexpr float CLAN_DOT = 90;

// The sizes of one kind of card.
struct Look {
  int title;
  int line;  // the second line: the game's name or the group's kind
  int button;
  float button_height;
  float margin;  // above and below a button's word, so the button keeps its height
  float min_width;
};
namespace card_text = text_size::invites;
constexpr Look LARGE{text_size::TITLE, card_text::GAME, card_text::ANSWER, 80, 8, 560};
constexpr Look SMALL{card_text::SMALL_TITLE, card_text::SMALL_GAME, card_text::SMALL_ANSWER, 64, 6, 480};
constexpr Look GROUP{text_size::TITLE, card_text::GROUP_KIND, card_text::ANSWER, 80, 8, 560};
// The line size is 0 because a clan card has no second line of text; its handler puts only an
// avatar dot under the title.
constexpr Look CLAN{text_size::TITLE, 0, card_text::ANSWER, 80, 8, 560};

// Game cards are stored under the bare "s" of their message, while group and clan cards carry a
// prefix. All share one set of tags, so handlers check the kind before they act on a match.
bool is_game(Invites::Kind kind) {
  return kind == Invites::Kind::LargeGame || kind == Invites::Kind::SmallGame;
}

// The panel every card is made of, and the column it is filled through.
struct Parts {
  std::unique_ptr<qv::ui::Panel> panel;
  // Points into the tree that the panel owns, so it is good only while the panel lives. Moving the
  // unique_ptr does not move the panel itself.
  qv::ui::VBox* column = nullptr;
};

Parts make_card(const char* name, std::string_view title, const Look& look) {
  Parts parts;
  parts.panel = std::make_unique<qv::ui::Panel>(name);
  parts.panel->set_style(Ui::box(CARD_FACE, palette::LILAC));
  // The overlay lets touches through; a card takes them all, so nothing under it is pressed by a near miss.
  parts.panel->set_mouse_filter(qv::ui::MouseFilter::Stop);
  // Only the width has a floor; the zero leaves the height to the content.
  parts.panel->set_custom_minimum_size({look.min_width, 0});
  // This name is half of the path "Column/Note" by which _show_offline finds the note.
  parts.column = parts.panel->add_child(std::make_unique<qv::ui::VBox>("Column"));
  parts.column->set_separation(COLUMN_GAP);
  parts.column->set_alignment(qv::ui::BoxAlignment::Center);
  auto* heading = parts.column->add_child(Ui::label(std::string(title), look.title, palette::TITLE_GOLD));
  heading->set_name("Title");
  return parts;
}

// The centred row of the two answers; the note under it stays hidden until an answer finds no connection.
std::pair<qv::ui::Button*, qv::ui::Button*> add_answers(qv::ui::VBox& column, const Look& look,
                                                        const char* yes, const char* no) {
  auto* row = column.add_child(Ui::centred_row(BUTTON_GAP, "Buttons"));
  auto make = [&](std::string_view word, const char* name) {
    auto* b =
        row->add_child(sized_button(word, look.button, {BUTTON_MIN_WIDTH, look.button_height}, look.margin));
    b->set_name(name);
    return b;
  };
  // Join is added first, and the pair keeps the same order; callers unpack it as yes, then no.
  qv::ui::Button* join = make(Invites::JOIN, yes);
  qv::ui::Button* decline = make(Invites::NOT_NOW, no);
  auto* note =
      column.add_child(Ui::label(std::string(social::NO_CONNECTION), text_size::NOTE, palette::MESSAGE_PINK));
  // _show_offline looks the note up by this name, so a rename must be made in both places.
  note->set_name("Note");
  note->hide();
  return {join, decline};
}

}  // namespace

// ---- the bar of a large card

InviteBar::InviteBar(double born_s, double life_s)
    : qv::ui::Control("Bar"), _born_s(born_s), _life_s(std::max(life_s, Invites::MIN_LIFE_S)) {
  set_custom_minimum_size({0, HEIGHT});
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

// The share of life left, from 1 at birth down to 0. It is worked out from the clock at each call,
// so no state has to be advanced. Without a tree there is no clock to read, and the bar counts as
// full.
float InviteBar::fraction() const {
  const qv::SceneTree* t = tree();
  if (!t) return 1;
  // Born at 100 s with a life of 20 s, the bar at 105 s gives 1 - 5/20 = 0.75. The clamp holds it
  // at 0 once the life has run out.
  return static_cast<float>(std::clamp(1 - (t->real_time() - _born_s) / _life_s, 0.0, 1.0));
}

void InviteBar::draw(qv::render::Canvas& canvas) {
  const qv::render::Vec2 s = size();
  const auto corners = qv::render::CornerRadii::all(BAR_RADIUS);
  canvas.draw_box({0, 0, s.x, s.y}, {.fill = BAR_TRACK, .corner_radius = corners});
  // With a width of 400 and a fraction of 0.75 the fill is 300 wide and starts at x = 100. At zero
  // nothing is drawn over the track.
  const float filled = s.x * fraction();
  // Right to left: the bar shrinks toward its right end, where a Hebrew reader starts.
  if (filled > 0)
    canvas.draw_box({s.x - filled, 0, filled, s.y}, {.fill = palette::TITLE_GOLD, .corner_radius = corners});
}

// ---- lives

Invites::Cards::const_iterator Invites::Cards::find(std::string_view tag) const {
  return std::ranges::find(_entries, tag, &Entry::first);
}

// For callers that know the card is open: an unknown tag throws, where get() returns null.
const Invites::Card& Invites::Cards::at(std::string_view tag) const {
  auto it = find(tag);
  if (it == end()) throw std::out_of_range("no open card " + std::string(tag));
  return it->second;
}

// Returns copies, so the list stays good while cards are opened or closed.
std::vector<std::string> Invites::Cards::tags() const {
  std::vector<std::string> out;
  out.reserve(_entries.size());
  for (const Entry& e : _entries)
    out.push_back(e.first);
  return out;
}

// The pointer leads into the stored entries; use it at once and don't keep it across an add or a
// take.
Invites::Card* Invites::Cards::get(std::string_view tag) {
  auto it = std::ranges::find(_entries, tag, &Entry::first);
  return it == _entries.end() ? nullptr : &it->second;
}

// Keeps tags unique by dropping an older entry with the same tag first. That drops only the
// record: stopping its timer and freeing its nodes is the work of _remove.
void Invites::Cards::add(std::string tag, Card card) {
  Card gone;
  // Must come before the tag is moved from on the next line.
  take(tag, gone);
  _entries.emplace_back(std::move(tag), std::move(card));
}

// Hands the entry over and erases it. When the tag is unknown, out is left untouched.
bool Invites::Cards::take(std::string_view tag, Card& out) {
  auto it = std::ranges::find(_entries, tag, &Entry::first);
  if (it == _entries.end()) return false;
  out = std::move(it->second);
  _entries.erase(it);
  return true;
}

// Seconds a card stays open. With 15000 ms a large game card gets 15 s and a small one 15 s plus
// SMALL_GRACE_S, both before the clamp. For games, zero or less means no time was given and a
// fixed life is used; groups and clans simply add their grace to whatever came.
double Invites::life_s(Kind kind, const qv::Json& ms_field) {
  const int fallback = kind == Kind::Group ? GROUP_MS : kind == Kind::Clan ? CLAN_MS : GAME_MS;
  const int ms = hub_int(ms_field, fallback);
  const double answer_s = ms / 1000.0;
  double life = 0;
  switch (kind) {
    case Kind::LargeGame:
      life = ms > 0 ? answer_s : LARGE_NO_TIME_S;
      break;
    case Kind::SmallGame:
      life = ms > 0 ? answer_s + SMALL_GRACE_S : SMALL_NO_TIME_S;
      break;
    case Kind::Group:
    case Kind::Clan:
      life = answer_s + GRACE_S;
      break;
  }
  // The time comes from a message, so both ends are bounded whatever number it held.
  return std::clamp(life, MIN_LIFE_S, MAX_LIFE_S);
}

// ---- the overlay

Invites::Invites() : qv::ui::Control("Invites") {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
  set_theme(Ui::theme());
}

Invites::~Invites() = default;

void Invites::set_services(const Services& services) {
  _hub = services.hub;
}

Hub* Invites::hub() const {
  return _hub.get();
}

void Invites::set_game_names(GameNames names) {
  _game_names = std::move(names);
}

// Without a hub nothing is connected, and the overlay stays empty.
void Invites::ready() {
  Hub* hub = _hub.get();
  if (!hub) return;
  hub->invite.connect(*this, [this](const qv::Json& msg) { _on_invite(msg); });
  hub->invite_gone.connect(*this, [this](const std::string& s) {
    if (const Card* card = _cards_by_tag.get(s); card && is_game(card->kind)) _remove(s);
  });
  hub->ticket.connect(*this, [this](const qv::Json& ticket) { _on_ticket(ticket); });
  hub->group_invited.connect(*this, [this](const qv::Json& msg) { _on_group_invite(msg); });
  hub->group_invite_gone.connect(*this, [this](const std::string& code, const std::string& inviter) {
    // Must be built exactly as in _on_group_invite, or the withdrawn card is not found: code "AB"
    // and inviter "7" give "grp_AB7".
    const std::string tag = "grp_" + code + inviter;
    if (const Card* card = _cards_by_tag.get(tag); card && card->kind == Kind::Group) _remove(tag);
  });
  hub->clan_invited.connect(*this, [this](const qv::Json& msg) { _on_clan_invite(msg); });
  hub->clan_invite_gone.connect(*this, [this](const std::string& lead) {
    const std::string tag = "clan_" + lead;
    if (const Card* card = _cards_by_tag.get(tag); card && card->kind == Kind::Clan) _remove(tag);
  });
  // A stopped hub means another child, or none: nothing shown or awaited for the last one may stay.
  hub->status_changed.connect(*this, [this](HubStatus status) {
    if (status == HubStatus::Closed) _forget_all();
  });
}

// The id stands in both when no lookup was set and when the lookup returns an empty name.
std::string Invites::_game_name(const std::string& id) const {
  std::string name = _game_names ? _game_names(id) : id;
  return social::plain_name(name.empty() ? id : name);
}

void Invites::_on_invite(const qv::Json& msg) {
  const std::string s = hub_field_text(msg, "s");
  // A repeated invite leaves the open card as it is, with its first timer still running.
  if (_cards_by_tag.contains(s)) return;
  const qv::Json& soft = hub_field(msg, "soft");
  // Only the number 1 makes a small card; true, "1" or a missing field gives a large one. The type
  // is tested before the value is read.
  const bool small = soft.is_number() && soft.get<double>() == 1.0;
  const Kind kind = small ? Kind::SmallGame : Kind::LargeGame;
  const Look& look = small ? SMALL : LARGE;
  const std::string game = hub_field_text(msg, "g");
  // Worked out once, so the bar and the timer in _open run on the same length.
  const double life = life_s(kind, hub_field(msg, "ms"));

  Parts parts = make_card("GameInvite", small ? SMALL_TITLE : GAME_TITLE, look);
  auto* name = parts.column->add_child(Ui::label(_game_name(game), look.line));
  name->set_name("Game");
  if (!small && tree()) parts.column->add_child(std::make_unique<InviteBar>(tree()->real_time(), life));
  auto [yes, no] = add_answers(*parts.column, look, "Yes", "No");
  // The tag is captured by value, because the press comes long after this handler has returned.
  yes->pressed.connect(*this, [this, s] { _answer(s, Answer::Yes); });
  no->pressed.connect(*this, [this, s] { _answer(s, Answer::No); });
  Card entry;
  entry.game = game;
  entry.kind = kind;
  entry.life_s = life;
  _open(s, std::move(parts.panel), std::move(entry));
}

void Invites::_on_group_invite(const qv::Json& msg) {
  const std::string code = hub_field_text(msg, "code");
  const std::string inviter = hub_field_text(msg, "id");
  // Both parts are in the tag, so two people inviting to the same group get a card each.
  const std::string tag = "grp_" + code + inviter;
  if (_cards_by_tag.contains(tag)) return;

  Parts parts = make_card("GroupInvite", GROUP_TITLE, GROUP);
  const std::string_view word = social::group_kind_word(hub_int(hub_field(msg, "k"), 0));
  auto* kind = parts.column->add_child(Ui::label(std::string(word), GROUP.line));
  kind->set_name("Kind");
  auto* dot = parts.column->add_child(AvatarDot::make(inviter, GROUP_DOT));
  dot->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  auto [yes, no] = add_answers(*parts.column, GROUP, "GroupYes", "GroupNo");
  yes->pressed.connect(*this, [=, this] { _answer_group(tag, code, inviter, Answer::Yes); });
  no->pressed.connect(*this, [=, this] { _answer_group(tag, code, inviter, Answer::No); });
  Card entry;
  entry.kind = Kind::Group;
  entry.life_s = life_s(Kind::Group, hub_field(msg, "ms"));
  _open(tag, std::move(parts.panel), std::move(entry));
}

void Invites::_on_clan_invite(const qv::Json& msg) {
  const std::string lead = hub_field_text(msg, "id");
  // One card for each lead: a second invite from the same one is ignored while the first is open.
  const std::string tag = "clan_" + lead;
  if (_cards_by_tag.contains(tag)) return;

  Parts parts = make_card("ClanInvite", CLAN_TITLE, CLAN);
  auto* dot = parts.column->add_child(AvatarDot::make(lead, CLAN_DOT, palette::TITLE_GOLD));
  dot->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  auto [yes, no] = add_answers(*parts.column, CLAN, "ClanYes", "ClanNo");
  yes->pressed.connect(*this, [=, this] { _answer_clan(tag, lead, Answer::Yes); });
  no->pressed.connect(*this, [=, this] { _answer_clan(tag, lead, Answer::No); });
  Card entry;
  entry.kind = Kind::Clan;
  entry.life_s = life_s(Kind::Clan, hub_field(msg, "ms"));
  _open(tag, std::move(parts.panel), std::move(entry));
}

// Takes ownership of the panel. Outside a tree it returns before anything is recorded, and the
// panel is destroyed with its pointer.
void Invites::_open(const std::string& tag, std::unique_ptr<qv::ui::Control> card, Card entry) {
  qv::SceneTree* t = tree();
  if (!t) return;
  // Each card sits alone in a holder over the whole overlay, so its nodes keep their names ("GroupYes")
  // however many cards are open.
  auto holder = std::make_unique<qv::ui::Control>(NodeNames::make("Card_", tag));
  holder->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  holder->set_mouse_filter(qv::ui::MouseFilter::Ignore);

  // Both side anchors on the middle, with growth both ways, keep the card centred at any width.
  card->set_anchor(Side::Left, 0.5f);
  card->set_anchor(Side::Right, 0.5f);
  card->set_h_grow_direction(qv::ui::GrowDirection::Both);
  if (entry.kind == Kind::SmallGame) {
    // A small card hangs from the bottom edge: both offsets sit EDGE above it, and the card grows
    // upward from there. The other kinds start EDGE below the top.
    card->set_anchor(Side::Top, 1);
    card->set_anchor(Side::Bottom, 1);
    card->set_offset(Side::Top, -EDGE);
    card->set_offset(Side::Bottom, -EDGE);
    card->set_v_grow_direction(qv::ui::GrowDirection::Begin);
  } else {
    card->set_offset(Side::Top, EDGE);
    card->set_offset(Side::Bottom, EDGE);
  }
  // The tree owns the nodes from here on; the entry keeps only weak references, which is why each
  // use tests for null.
  entry.card = qv::Weak<qv::ui::Control>(holder->add_child(std::move(card)));
  qv::ui::Control* held = add_child(std::move(holder));
  entry.holder = qv::Weak<qv::ui::Control>(held);
  Sfx::say("chime");

  qv::Timer& life = t->create_timer(entry.life_s, qv::ProcessMode::Always);
  entry.life = qv::Weak<qv::Timer>(&life);
  // NOTE: bound to the holder, so a timer whose card has gone never fires; the check of the holder keeps a
  // newer card under the same tag even so.
  life.timeout.connect(*held, [this, tag, mine = entry.holder] {
    if (const Card* card = _cards_by_tag.get(tag); card && card->holder == mine) _remove(tag);
  });
  // Comes last, because the entry is moved away here and the timeout above copies its holder
  // first.
  _cards_by_tag.add(tag, std::move(entry));
}

// The one way a card closes. The entry is taken out first, so a second call for the same tag finds
// nothing and does nothing.
void Invites::_remove(std::string_view tag) {
  Card entry;
  if (!_cards_by_tag.take(tag, entry)) return;
  if (qv::Timer* life = entry.life.get()) life->stop();
  // The card may be the one whose button is being pressed.
  if (qv::ui::Control* holder = entry.holder.get()) holder->queue_free();
}

void Invites::_forget_all() {
  while (!_cards_by_tag.empty()) {
    // Copied, because _remove erases the entry this key lives in.
    const std::string tag = _cards_by_tag.begin()->first;
    _remove(tag);
  }
  for (auto& [s, wait] : _waiting)
    if (qv::Timer* timer = wait.timer.get()) timer->stop();
  // With the waits gone, a ticket that still arrives for the last child is dropped in _on_ticket.
  _waiting.clear();
}

// The card stays open and its timer runs on, so the player can press again until the life ends.
void Invites::_show_offline(std::string_view tag) {
  const Card* entry = _cards_by_tag.get(tag);
  if (!entry) return;
  if (qv::ui::Control* card = entry->card.get())
    if (auto* note = dynamic_cast<qv::ui::Control*>(card->get_node("Column/Note"))) note->show();
}

// ---- answers

void Invites::_answer(const std::string& s, Answer answer) {
  // A tag of another kind of card is not a game's party room.
  if (const Card* card = _cards_by_tag.get(s); card && !is_game(card->kind)) return;
  Hub* hub = _hub.get();
  // Only a Yes depends on being sent. A No closes the card even when there is no hub or the reply
  // fails.
  const bool sent = hub && hub->reply_invite(s, answer);
  if (answer == Answer::Yes && !sent) {
    // No ticket can come for an answer that never left.
    _show_offline(s);
    return;
  }
  _remove(s);
  if (answer == Answer::No) return;
  qv::SceneTree* t = tree();
  if (!t) return;
  // Answering Yes again for the same tag reuses its entry, so the older timer is stopped before it
  // is replaced.
  Waiting& wait = _waiting[s];
  if (qv::Timer* old = wait.timer.get()) old->stop();
  // The number tells waits on one tag apart. If the first Yes got 1 and the next 2, a late timeout
  // from the first sees 2 and leaves the newer wait alone.
  wait.gen = ++_wait_gen;
  qv::Timer& timer = t->create_timer(WAIT_S, qv::ProcessMode::Always);
  wait.timer = qv::Weak<qv::Timer>(&timer);
  timer.timeout.connect(*this, [this, s, gen = wait.gen] {
    auto it = _waiting.find(s);
    if (it != _waiting.end() && it->second.gen == gen) _waiting.erase(it);
  });
}

// Unlike a game's Yes, this one waits for no ticket: once sent, the card closes and nothing more
// is tracked here.
void Invites::_answer_group(const std::string& tag, const std::string& code, const std::string& inviter,
                            Answer answer) {
  Hub* hub = _hub.get();
  const bool sent = hub && hub->group_invite_answer(code, inviter, answer);
  if (answer == Answer::Yes && !sent) {
    _show_offline(tag);
    return;
  }
  _remove(tag);
}

void Invites::_answer_clan(const std::string& tag, const std::string& lead, Answer answer) {
  Hub* hub = _hub.get();
  const bool sent = hub && hub->clan_answer(lead, answer);
  if (answer == Answer::Yes && !sent) {
    _show_offline(tag);
    return;
  }
  _remove(tag);
}

void Invites::_on_ticket(const qv::Json& ticket) {
  auto it = _waiting.find(hub_field_text(ticket, "s"));
  // A ticket nobody here is waiting for, be it late or never asked for, goes no further.
  if (it == _waiting.end()) return;
  if (qv::Timer* timer = it->second.timer.get()) timer->stop();
  // Erased before the signal, so listeners run with the wait already settled and a second ticket
  // for the same tag is not passed on.
  _waiting.erase(it);
  accepted.emit(ticket);
}

}  // namespace qavrin

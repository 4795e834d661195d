// The friends screen's lists, cards, dialog frame and dialog openers. The lists are made again from the hub's
// state on every change rather than patched: a roster is a few dozen entries, and a list that is always built
// whole cannot drift from the state it shows.
#include "shell/friends/friends.h"
#include "kit/text_sizes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ui/color_rect.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/scroll_container.h"
#include "kit/avatar_dot.h"
#include "kit/palette.h"
#include "kit/ui.h"
#include "shell/friends/dialog_parts.h"
#include "shell/friends/friend_dialogs.h"
#include "shell/friends/friends_dialog.h"
#include "shell/friends/group_dialogs.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/social_words.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;
using qv::ui::Button;
using qv::ui::ButtonState;
using qv::ui::Control;
using qv::ui::HBox;
using qv::ui::Label;
using qv::ui::SizeFlags;
using qv::ui::VBox;

constexpr float PAGE_MARGIN = 14;
constexpr float PAGE_SEPARATION = 10;
constexpr float LIST_SEPARATION = 8;
constexpr Vec2 TAB_MIN_SIZE{190, 64};
constexpr float FLOAT_HEIGHT = 74;
constexpr float EMPTY_ADD_HEIGHT = 80;

constexpr float ROW_SEPARATION = 12;
constexpr float DOT_SIZE = 64;
constexpr Color ROW_SUB_COLOR{1, 1, 1, 0.65f};
constexpr Color CARD_FILL{0.2f, 0.09f, 0.36f, 0.92f};
constexpr Color CARD_HIGHLIGHT{0.36f, 0.16f, 0.5f, 0.95f};
constexpr float CARD_RADIUS = 22;
constexpr Vec2 DISMISS_MIN_SIZE{130, 56};

constexpr std::string_view ADD_FRIEND = "להוסיף חבר";
constexpr std::string_view ADD_GROUP = "להוסיף קבוצה";
constexpr std::string_view SIGN_IN_FIRST = "כדי להוסיף חברים צריך להיכנס";
constexpr std::string_view PINNED = "נעוץ";

using social::plain_name;

// The field `key` of `object` as a plain name; empty when there is none.
std::string name_in(const qv::Json& names, const std::string& key) {
  // An empty key is answered without a lookup, so an entry that carries no id or code falls
  // through to the caller's next choice of name.
  if (key.empty()) return {};
  return plain_name(hub_field_text(names, key.c_str()));
}

// The label comes back without a parent, so the caller decides where in the card it goes. Right
// alignment makes the Hebrew lines start at the same edge.
std::unique_ptr<Label> text_label(std::string_view text, int size, Color color, std::string name) {
  auto label = Ui::label(std::string(text), size, color);
  label->set_name(std::move(name));
  label->set_h_align(qv::ui::HAlign::Right);
  return label;
}

// A tab button looks held down while its tab is open. Its own face is swapped rather than its state, so
// showing a tab never runs the tab's press.
void show_held(Button& tab, bool held) {
  // Releasing a tab removes the swapped faces, so the theme's own show again, but the font colours
  // are set back to INK by hand. Both branches leave the pressed font colour alone.
  if (!held) {
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
      tab.clear_style(state);
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover})
      tab.set_font_color(state, palette::INK);
    return;
  }
  // The same face serves normal, hover and pressed, so a held tab keeps its look while a pointer
  // moves over it or presses it.
  const qv::ui::StyleBox face = Ui::box(palette::PRESSED_PINK, palette::WHITE);
  for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed})
    tab.set_style(state, face);
  for (ButtonState state : {ButtonState::Normal, ButtonState::Hover})
    tab.set_font_color(state, palette::WHITE);
}

}  // namespace

Friends::Friends() : qv::ui::Control("Friends") {}
Friends::~Friends() = default;

// The screen holds the hub and the session weakly and owns neither. The methods below therefore
// fetch the pointer anew and test it for null before use.
void Friends::set_services(const Services& services) {
  _hub = services.hub;
  _session = services.session;
}
Hub* Friends::hub() const {
  return _hub.get();
}
Session* Friends::session() const {
  return _session.get();
}

// Builds the fixed frame first, then connects to the hub, then fills the list. The order matters:
// _rebuild() writes into _list, the tab buttons and _float, which have to exist before a hub
// signal can start it.
void Friends::ready() {
  set_name("Friends");
  set_theme(Ui::theme());
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);

  auto* bg = add_child(std::make_unique<qv::ui::ColorRect>(palette::PAGE_BG, "Background"));
  bg->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  auto* margin = add_child(std::make_unique<qv::ui::MarginContainer>("Page"));
  margin->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  margin->set_margins(qv::ui::Margins::all(PAGE_MARGIN));
  auto* column = margin->add_child(std::make_unique<VBox>("Column"));
  column->set_separation(PAGE_SEPARATION);

  auto* top = column->add_child(std::make_unique<HBox>("Top"));
  top->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  top->set_separation(PAGE_SEPARATION);
  // The button just emits closed. Freeing the screen is left to whoever listens.
  top->add_child(close_button("Close"))->pressed.connect(*this, [this] { closed.emit(); });
  auto* title = top->add_child(Ui::label("חברים", text_size::TITLE, palette::TITLE_GOLD));
  title->set_name("Title");
  static constexpr std::string_view TAB_WORDS[] = {"החברים שלי", "הקבוצות שלי"};
  // The index doubles as the value of _tab, so the order of TAB_WORDS must match the meaning 0
  // friends, 1 groups that _rebuild() and _on_add() test for.
  for (int i = 0; i < 2; ++i) {
    auto tab = Ui::button(std::string(TAB_WORDS[i]), text_size::friends::TAB);
    tab->set_name("Tab" + std::to_string(i));
    tab->set_custom_minimum_size(TAB_MIN_SIZE);
    tab->set_h_size_flags(SizeFlags::ExpandFill);
    tab->set_v_size_flags(SizeFlags::ShrinkCenter);
    // The index is captured by value because the loop variable is gone by the time of a press.
    // Pressing the tab that is already open rebuilds its list too.
    tab->pressed.connect(*this, [this, i] {
      _tab = i;
      _rebuild();
    });
    // The tree owns the button; the array keeps a plain pointer so that _rebuild() can change its
    // look.
    _tab_btns[i] = top->add_child(std::move(tab));
  }

  auto* scroll = column->add_child(std::make_unique<qv::ui::ScrollContainer>("Scroll"));
  scroll->set_v_size_flags(SizeFlags::ExpandFill);
  _list = scroll->add_child(std::make_unique<VBox>("List"));
  _list->set_separation(LIST_SEPARATION);

  // The add button is a child of the column and not of the scroll area, so it stays in place under
  // the list while the cards scroll.
  _float = column->add_child(wide_button(ADD_FRIEND, text_size::friends::ADD, FLOAT_HEIGHT, "AddFloat"));
  _float->pressed.connect(*this, [this] { _on_add(); });

  if (Hub* hub = _hub.get()) {
    hub->friends_info_changed.connect(*this, [this] { _rebuild(); });
    hub->roster_changed.connect(*this, [this] { _rebuild(); });
    // A hub that drops its link keeps its state until a new message replaces it: without this the lists
    // would go on offering actions that can no longer be sent.
    hub->status_changed.connect(*this, [this](HubStatus) { _rebuild(); });
    // Asked for after the connections above are made, so a change announced in answer, even during
    // this call, reaches _rebuild().
    hub->friends_sync();
  }
  // Runs without a hub as well: the list then shows a note instead of staying blank.
  _rebuild();
}

// Fills the list in one of three ways, tested in this order: a sign-in note for a guest, a
// no-connection note when the hub is gone or not online, else the open tab. A guest with no
// connection is thus told to sign in, not that the link is down.
void Friends::_rebuild() {
  // A call before ready() has nothing to fill and changes nothing. What open_group_when_listed()
  // stored by then is picked up by the rebuild at the end of ready().
  if (!_list) return;
  // The old cards are queued for freeing rather than destroyed here. If the hub announces a change
  // while a card's own button is being handled, this runs inside that button's press, and the
  // button must outlive it.
  _list->queue_free_children();

  for (int i = 0; i < 2; ++i)
    if (_tab_btns[i]) show_held(*_tab_btns[i], i == _tab);

  const Session* session = _session.get();
  const bool guest = !session || !session->logged_in();
  // The add button depends on the sign-in alone, so a signed-in child still sees it over the
  // no-connection note.
  if (_float) {
    _float->set_text(std::string(_tab == 1 ? ADD_GROUP : ADD_FRIEND));
    _float->set_visible(!guest);
  }
  if (guest) {
    _list->add_child(Ui::wrapped_label(std::string(SIGN_IN_FIRST), text_size::friends::NOTE))
        ->set_name("Note");
    return;
  }
  const Hub* hub = _hub.get();
  if (!hub || hub->status() != HubStatus::Online) {
    _list->add_child(Ui::wrapped_label(std::string(social::NO_CONNECTION), text_size::friends::NOTE))
        ->set_name("Note");
    return;
  }
  if (_tab == 1) {
    _build_groups_tab();
  } else {
    _build_friends_tab();
  }
}

// Adds the rows in a fixed order: the child's code, declined notices, received requests, sent
// requests, friends, then the blocked row. The variable listed counts the middle four kinds but
// not the first and last, so a child who has nothing but blocked players still gets the empty
// note.
void Friends::_build_friends_tab() {
  Hub* hub = _hub.get();
  if (!hub) return;
  const qv::Json& info = hub->friends_info();

  const std::string username = plain_name(hub_field_text(info, "un"));
  // The id "code" is no player's id here; _row() needs some text to make the avatar dot from, and
  // a fixed one keeps the input the same on each rebuild.
  auto code = _row("code", "הקוד הסודי שלי", username.empty() ? "לחצו כדי לראות" : "השם שלי: " + username,
                   [this] { _open_code(); });
  code->set_name("CodeRow");
  _list->add_child(std::move(code));

  int listed = 0;
  const qv::Json& rj = hub_field(info, "rj");
  // The flag is tested before the call, so after one accepted report later rebuilds skip it. An
  // absent or empty list reports nothing and leaves the flag as it was.
  if (rj.is_array() && !rj.empty()) {
    // Marked only once the hub took it, so a notice shown while the send failed is reported on a later pass.
    if (!_rj_seen && hub->rejects_seen()) _rj_seen = true;
    for (const qv::Json& notice : rj) {
      // The number is what the dismiss button sends back, so a notice without one could not be
      // dismissed and gets no row.
      if (!notice.is_object() || !hub_field(notice, "id").is_number()) continue;
      const int id = hub_int(hub_field(notice, "id"), 0);
      const std::string name = plain_name(hub_field_text(notice, "nm"));
      auto ok = Ui::button("אישור", text_size::friends::DISMISS);
      ok->set_name("Dismiss");
      ok->set_custom_minimum_size(DISMISS_MIN_SIZE);
      ok->set_v_size_flags(SizeFlags::ShrinkCenter);
      // The press keeps the id and not the notice, which belongs to the hub's state and may be
      // replaced before the child presses. The hub is looked up at that moment too, since it may
      // have gone.
      ok->pressed.connect(*ok, [this, id] {
        if (Hub* h = _hub.get()) h->reject_dismiss(id);
      });
      // The empty action passed below means the card gets no tap area; its dismiss button is the
      // one thing on it to press.
      RowOptions options;
      options.extra = std::move(ok);
      auto row = _row("rj" + std::to_string(id), name.empty() ? std::string(PLAYER) : name,
                      "בקשת החברות נדחתה", {}, std::move(options));
      row->set_name("Reject" + std::to_string(id));
      _list->add_child(std::move(row));
      ++listed;
    }
  }

  // These pointers, like those in Shown, lead into the hub's roster and are good for this pass
  // alone. Whatever has to last until a press is copied into the row's action.
  std::vector<const qv::Json*> received;
  std::vector<const qv::Json*> sent;
  struct Shown {
    const qv::Json* member;
    std::string id;
    std::string name;
    bool pinned;
  };
  std::vector<Shown> friends;
  for (const qv::Json& member : hub->members()) {
    if (!member.is_object()) continue;
    const std::string id = hub_field_text(member, "id");
    if (id.empty()) continue;
    // The request state is tested before the friend flag, so a member lands in one group at most.
    // With fr 2 and friend set, the row is a received request; with fr 0, friend and blk set,
    // there is no row at all and the player can show up just in the blocked count.
    const int fr = hub_int(hub_field(member, "fr"), 0);
    if (fr == 2) {
      received.push_back(&member);
    } else if (fr == 1) {
      sent.push_back(&member);
    } else if (hub_flag(hub_field(member, "friend")) && !hub_flag(hub_field(member, "blk"))) {
      // Name and pin are looked up once per friend here, so the sort below compares ready values
      // instead of searching the hub's state at each comparison.
      friends.push_back({&member, id, _name_of(id, FRIEND), _pinned("f", id)});
    }
  }

  for (const qv::Json* member : received) {
    const std::string id = hub_field_text(*member, "id");
    // A missing phrase index becomes -1, while 0 would be taken for a real index.
    const int fi = hub_int(hub_field(*member, "fi"), -1);
    RowOptions options;
    options.highlighted = true;
    // The action holds its own copy of the member. A new roster can replace the hub's record while
    // this card is still on screen, and a pointer kept for the press would then dangle.
    auto row = _row(
        id, _name_of(id, PLAYER), std::string(social::intro_or(fi, "בקשת חברות")),
        [this, record = *member] { _open_request(record); }, std::move(options));
    row->set_name(NodeNames::make("Request_", id));
    _list->add_child(std::move(row));
    ++listed;
  }
  // No action is passed, so a sent request is shown but cannot be opened.
  for (const qv::Json* member : sent) {
    const std::string id = hub_field_text(*member, "id");
    auto row = _row(id, _name_of(id, PLAYER), "ממתין לאישור");
    row->set_name(NodeNames::make("Sent_", id));
    _list->add_child(std::move(row));
    ++listed;
  }

  // Equal names keep their roster order, so the list does not reshuffle between two rosters.
  std::stable_sort(friends.begin(), friends.end(), [](const Shown& a, const Shown& b) {
    // The pin decides first and the name just within equal pins. A pinned "Noa" with unpinned
    // "Dan" and "Adi" gives Noa, Adi, Dan.
    if (a.pinned != b.pinned) return a.pinned;
    return a.name < b.name;  // UTF-8 compares bytewise in code-point order
  });
  for (const Shown& f : friends) {
    RowOptions options;
    options.pinned = f.pinned;
    // An offline friend gets an empty subline, which _row() leaves out, so the name stands alone
    // in the card.
    const bool on = hub_flag(hub_field(*f.member, "on"));
    auto row = _row(
        f.id, f.name, on ? "מחובר" : "", [this, record = *f.member] { _open_friend(record); },
        std::move(options));
    row->set_name(NodeNames::make("Friend_", f.id));
    _list->add_child(std::move(row));
    ++listed;
  }

  if (const std::size_t blocked = hub->blocked().size(); blocked > 0) {
    auto row = _row("blocked", "החסומים שלי", std::to_string(blocked), [this] { _open_blocked(); });
    row->set_name("BlockedRow");
    _list->add_child(std::move(row));
  }

  if (listed == 0) {
    _list->add_child(Ui::wrapped_label("עוד אין חברים", text_size::friends::EMPTY))->set_name("Empty");
    _list->add_child(wide_button(ADD_FRIEND, text_size::friends::EMPTY_ADD, EMPTY_ADD_HEIGHT, "AddEmpty"))
        ->pressed.connect(*this, [this] { _on_add(); });
  }
}

// Lists join requests first, then the groups, pinned ones ahead. It is also where a group awaited
// by open_group_when_listed() gets its page opened.
void Friends::_build_groups_tab() {
  Hub* hub = _hub.get();
  if (!hub) return;

  int listed = 0;
  for (const qv::Json& request : hub->group_requests()) {
    const std::string code = hub_field_text(request, "code");
    const std::string id = hub_field_text(request, "id");
    // Answering a request takes both the group and the player, so an entry lacking either gets no
    // row.
    if (code.empty() || id.empty()) continue;
    const social::IntroPhrase phrase{hub_int(hub_field(request, "s"), -1)};
    RowOptions options;
    options.highlighted = true;
    auto row = _row(
        id, _name_of(id, PLAYER), std::string(social::intro_or(phrase, "רוצה להצטרף לקבוצה")),
        [this, code, id, phrase] { _open_group_request(code, id, phrase); }, std::move(options));
    // The name needs both parts: one group may have several players asking, and one player may ask
    // for several groups, so either part alone could repeat among the rows.
    row->set_name(NodeNames::make("GroupReq_", code) + "_" + NodeNames::piece(id));
    _list->add_child(std::move(row));
    ++listed;
  }

  struct Shown {
    const qv::Json* group;
    std::string code;
    std::string title;
    bool pinned;
  };
  std::vector<Shown> groups;
  for (const qv::Json& group : hub->groups()) {
    if (!group.is_object()) continue;
    const std::string code = hub_field_text(group, "code");
    if (code.empty()) continue;
    groups.push_back({&group, code, _group_title(group), _pinned("g", code)});
  }

  // Returning here leaves _open_after set, so a group still on its way opens with a later roster.
  if (groups.empty() && listed == 0) {
    _list->add_child(Ui::wrapped_label("עוד אין קבוצות", text_size::friends::EMPTY))->set_name("Empty");
    _list->add_child(wide_button(ADD_GROUP, text_size::friends::EMPTY_ADD, EMPTY_ADD_HEIGHT, "AddEmpty"))
        ->pressed.connect(*this, [this] { _on_add(); });
    return;
  }

  std::stable_sort(groups.begin(), groups.end(), [](const Shown& a, const Shown& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.title < b.title;
  });
  // The match is noted in the loop and opened after it, so the page appears once the whole list is
  // in place.
  const qv::Json* open_now = nullptr;
  for (const Shown& g : groups) {
    const std::string kind(social::group_kind_word(hub_int(hub_field(*g.group, "kind"), 0)));
    RowOptions options;
    options.pinned = g.pinned;
    // Without a private name the title already is the kind word, and the subline is dropped so
    // that the card does not say it twice.
    auto row = _row(
        g.code, g.title, g.title == kind ? "" : kind, [this, record = *g.group] { _open_group(record); },
        std::move(options));
    row->set_name(NodeNames::make("Group_", g.code));
    _list->add_child(std::move(row));
    if (!_open_after.empty() && g.code == _open_after) open_now = g.group;
  }
  if (open_now) {
    // Cleared before the page opens, so a rebuild set off by the opening does not open it again,
    // and a page the child closes does not come back with the next roster.
    _open_after.clear();
    // The page is made from a copy, so the record stays valid throughout the call even if the
    // hub's roster changes meanwhile.
    _open_group(qv::Json(*open_now));
  }
}

// Shared by the button under the list and the one in the empty note. The tab is read at the press,
// which is why one connection serves both tabs.
void Friends::_on_add() {
  if (_tab == 1) {
    _open_group_add();
  } else {
    _open_add();
  }
}

// Looks in pn.f, then in nm, both keyed by player id. A name that comes out of plain_name() empty
// counts as missing, so the search goes on. With pn.f holding "Dodo" and nm holding "David" for an
// id, the result is "Dodo".
std::string Friends::_name_of(const std::string& id, std::string_view fallback) const {
  const Hub* hub = _hub.get();
  if (!hub) return std::string(fallback);
  const qv::Json& info = hub->friends_info();
  if (std::string own = name_in(hub_field(hub_field(info, "pn"), "f"), id); !own.empty()) return own;
  if (std::string server = name_in(hub_field(info, "nm"), id); !server.empty()) return server;
  return std::string(fallback);
}

std::string Friends::_group_title(const qv::Json& group) const {
  if (const Hub* hub = _hub.get()) {
    const qv::Json& own_names = hub_field(hub_field(hub->friends_info(), "pn"), "g");
    if (std::string own = name_in(own_names, hub_field_text(group, "code")); !own.empty()) return own;
  }
  // Reached without a hub, or when the child gave the group no name. A group with no "kind" is
  // treated as kind 0.
  return std::string(social::group_kind_word(hub_int(hub_field(group, "kind"), 0)));
}

bool Friends::_pinned(std::string_view kind, const std::string& id) const {
  const Hub* hub = _hub.get();
  if (!hub || id.empty()) return false;
  // The string is built because hub_field() is handed a terminated C string, which a string_view
  // does not promise. The temporary lives until the end of this statement, long enough for the
  // lookup.
  return hub_has_text(hub_field(hub_field(hub->friends_info(), "pins"), std::string(kind).c_str()), id);
}

// The finished row is handed back without a parent; the callers name it and add it to the list.
// The action and options.extra are moved into the row, so the caller's copies are spent.
std::unique_ptr<qv::ui::Control> Friends::_row(const std::string& id, const std::string& title,
                                               const std::string& sub, std::function<void()> action,
                                               RowOptions options) {
  // The tap area lies under the card, not over it: a touch on the card's own button (an extra control)
  // reaches that button, and every other touch falls through the card to the tap area.
  auto row = std::make_unique<qv::ui::MarginContainer>("Row");
  // An empty function tests false, and then the row holds the card alone.
  if (action) {
    auto tap = std::make_unique<Button>("", "Tap");
    tap->set_face(qv::ui::ButtonFace::Custom);
    tap->set_focus_mode(qv::ui::FocusMode::None);
    WordRule::mark_titled(*tap);
    Button* raw = tap.get();
    raw->pressed.connect(*raw, std::move(action));
    // Added before the card because later children lie on top; swapping the two would put the tap
    // area over the card's own button.
    row->add_child(std::move(tap));
  }
  auto* card = row->add_child(_card(options.highlighted));
  card->set_mouse_filter(qv::ui::MouseFilter::Pass);
  auto* line = card->add_child(std::make_unique<HBox>("Line"));
  line->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  line->set_separation(ROW_SEPARATION);
  auto dot = AvatarDot::make(id, DOT_SIZE);
  dot->set_v_size_flags(SizeFlags::ShrinkCenter);
  line->add_child(std::move(dot));
  // The texts take only the room they need, so the pinned mark and the extra control stand beside the name
  // rather than across a wide card from it.
  auto* texts = line->add_child(std::make_unique<VBox>("Texts"));
  texts->set_alignment(qv::ui::BoxAlignment::Center);
  texts->set_separation(0);
  texts->add_child(text_label(title, text_size::friends::ROW_TITLE, qv::render::colors::WHITE, "Title"));
  // An empty subline makes no label, so the title is centred in the height of the card by itself.
  if (!sub.empty()) texts->add_child(text_label(sub, text_size::SUBLINE, ROW_SUB_COLOR, "Sub"));
  if (options.pinned) {
    auto mark = Ui::label(std::string(PINNED), text_size::SUBLINE, palette::TITLE_GOLD);
    mark->set_name("Pinned");
    mark->set_v_size_flags(SizeFlags::ShrinkCenter);
    line->add_child(std::move(mark));
  }
  if (options.extra) {
    options.extra->set_v_size_flags(SizeFlags::ShrinkCenter);
    line->add_child(std::move(options.extra));
  }
  return row;
}

// Stands in for a default argument: inside the enclosing class, C++ does not allow one that relies
// on the member initialisers of a nested struct such as RowOptions.
std::unique_ptr<qv::ui::Control> Friends::_row(const std::string& id, const std::string& title,
                                               const std::string& sub, std::function<void()> action) {
  return _row(id, title, sub, std::move(action), RowOptions{});
}

std::unique_ptr<qv::ui::Panel> Friends::_card(bool highlighted) const {
  qv::ui::StyleBox style = Ui::box(highlighted ? CARD_HIGHLIGHT : CARD_FILL, palette::LILAC);
  style.corner_radius = qv::render::CornerRadii::all(CARD_RADIUS);
  style.content_margin = {.left = 14, .top = 8, .right = 14, .bottom = 8};
  auto card = std::make_unique<qv::ui::Panel>("Card");
  card->set_style(style);
  return card;
}

// Both pointers belong to the dialog, which the tree owns by now. They must not be deleted, nor
// used once the dialog has been closed.
Friends::Dialog Friends::_dialog(const std::string& title) {
  FriendsDialog& d = show_dialog(std::make_unique<FriendsDialog>(*this, title));
  return {&d, &d.column()};
}

// Keeps to one dialog at a time by closing the old one first. Closing after _overlay is set would
// queue the new dialog for freeing instead.
void Friends::_open_dialog(std::unique_ptr<FriendsDialog> dialog) {
  _close_overlay();
  // Open before it joins the tree, so that what its joining runs already finds it the open one.
  _overlay = qv::Weak<Control>(dialog.get());
  add_child(std::move(dialog));
}

// The reference is emptied before the node is queued, so nothing that asks for the open dialog
// meanwhile finds the one that is going. Calling it with none open, or with one that has already
// ended, does nothing.
void Friends::_close_overlay() {
  Control* overlay = _overlay.get();
  _overlay = {};
  if (overlay) overlay->queue_free();
}

// The code is stored before the rebuild, which may open the page at once. If the group is not
// listed, the code waits for a later build of the groups tab, also across a lost connection or a
// visit to the other tab. A second call replaces the code of the first.
void Friends::open_group_when_listed(const std::string& code) {
  _open_after = code;
  // The page opens over the groups tab, also when the chooser was opened from the friends tab.
  _tab = 1;
  _rebuild();
}

// --- the openers: each makes its dialog, which replaces the open one ---------------------------------------

void Friends::_open_code() {
  // As in the openers below, the new dialog is fully constructed before show_dialog() closes the
  // old one. Arguments that refer to members of the old dialog are therefore still valid while the
  // new one reads them.
  show_dialog(std::make_unique<CodeDialog>(*this));
}
void Friends::_open_add() {
  show_dialog(std::make_unique<FriendSearch>(*this));
}
void Friends::_pick_phrase(const std::string& ref, const std::string& name, RequestKind kind) {
  show_dialog(std::make_unique<PhrasePicker>(*this, ref, name, kind));
}
void Friends::_sent_screen(RequestKind kind) {
  show_dialog(std::make_unique<SentScreen>(*this, kind));
}
void Friends::_open_request(const qv::Json& member) {
  show_dialog(std::make_unique<FriendRequest>(*this, member));
}
void Friends::_open_friend(const qv::Json& member) {
  show_dialog(std::make_unique<FriendPage>(*this, member));
}
void Friends::_open_report(const std::string& id) {
  show_dialog(std::make_unique<ReportReasons>(*this, id));
}
void Friends::_open_blocked() {
  show_dialog(std::make_unique<BlockedList>(*this));
}
// Wraps an action without a result into the kind Confirmation takes, one that returns a bool, here
// true in every case. An empty action is accepted and skipped.
void Friends::_confirm(const std::string& title, const std::string& text, std::function<void()> yes) {
  show_dialog(std::make_unique<Confirmation>(*this, title, text, [yes = std::move(yes)] {
    if (yes) yes();
    return true;
  }));
}
// Opens no dialog of its own: it adds to the column of the dialog that calls it.
void Friends::_safety_buttons(qv::ui::VBox& column, const std::string& id) {
  add_safety_buttons(*this, column, id);
}

void Friends::_open_group_add() {
  show_dialog(std::make_unique<GroupChooser>(*this));
}
void Friends::_open_group_new() {
  show_dialog(std::make_unique<NewGroup>(*this));
}
void Friends::_open_group_join() {
  show_dialog(std::make_unique<JoinKeypad>(*this));
}
void Friends::_group_result(const std::string& ref, social::GroupKind kind) {
  show_dialog(std::make_unique<FoundGroup>(*this, ref, kind));
}
void Friends::_open_group(const qv::Json& group) {
  show_dialog(std::make_unique<GroupPage>(*this, group));
}
void Friends::_confirm_leave(const std::string& code, GroupRole role) {
  show_dialog(leave_confirmation(*this, code, role));
}
void Friends::_open_group_request(const std::string& code, const std::string& id,
                                  social::IntroPhrase phrase) {
  show_dialog(std::make_unique<GroupRequest>(*this, code, id, phrase));
}
// The group is known and the friend is chosen; _pick_group_for() is the reverse, with the player
// known and the group chosen.
void Friends::_pick_friend_for(const std::string& code) {
  show_dialog(std::make_unique<FriendPicker>(*this, code));
}
void Friends::_pick_group_for(const std::string& id) {
  show_dialog(std::make_unique<GroupPicker>(*this, id));
}

}  // namespace qavrin

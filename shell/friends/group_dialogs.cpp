/*
 * Builds the friends screen's group dialogs: creating a group, finding one by code, a group's
 * page, leaving, answering join requests and inviting. A press sends its request through the hub,
 * and a refused send leaves the dialog open. Creation, search and invitations then wait for the
 * hub's answer, while the other requests close their dialog once sent. Moves to another dialog go
 * through the screen, which holds one open dialog at a time, so code that runs after a wait checks
 * is_open() first.
 */
#include "shell/friends/group_dialogs.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/first_of.h"
#include "engine/core/utf8.h"
#include "engine/render/canvas.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "kit/avatar_dot.h"
#include "kit/page/frame.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/friends/code_symbols.h"
#include "shell/friends/dialog_parts.h"
#include "shell/friends/friend_dialogs.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::Button;
using qv::ui::Label;
using qv::ui::SizeFlags;
using qv::ui::VBox;

constexpr std::string_view SEARCHING = "מחפשים...";
constexpr std::string_view NOT_FOUND = "לא נמצאה קבוצה עם הקוד הזה";
constexpr std::string_view TOO_MANY_SEARCHES = "יותר מדי חיפושים, אפשר לנסות עוד רגע";
constexpr std::string_view INVITE_SENT = "ההזמנה נשלחה";

constexpr float SLOT_PX = 56;
// The ring's middle line: with a width of 3 it is drawn from 20.5 to 23.5, inside the slot's half
// size of 28.
constexpr float SLOT_RING_RADIUS = 22;
constexpr float SLOT_RING_WIDTH = 3;
constexpr Color SLOT_RING{1, 1, 1, 0.35f};
constexpr float KEY_SYMBOL_PX = 46;
constexpr Vec2 KEY_MIN_SIZE{92, 86};
constexpr float KEY_SEPARATION = 6;
constexpr int WIDE_COLUMNS = 8;
constexpr int NARROW_COLUMNS = 4;
constexpr float JOIN_CODE_PX = 56;
constexpr float MEMBER_DOT_PX = 72;
constexpr float REQUEST_DOT_PX = 120;
constexpr int PRIVATE_NAME_MAX = 14;
constexpr Color NOTE_COLOR{1, 1, 1, 0.7f};

using qv::utf8::trimmed;

// One place of the keypad's code: the symbol `chosen` holds at `place`, or an empty ring.
// NOTE: `chosen` belongs to the keypad, an ancestor of the slot, so it outlives every drawing of it.
std::unique_ptr<qv::ui::Control> code_slot(const std::vector<int>& chosen, std::size_t place) {
  auto slot = std::make_unique<qv::ui::Control>(fmt::format("Slot{}", place));
  slot->set_custom_minimum_size({SLOT_PX, SLOT_PX});
  slot->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  // Reads the keypad's list at draw time, so the slot has no copy that could fall behind. With two
  // symbols chosen, places 0 and 1 draw symbols and the others rings.
  slot->on_draw = [&chosen, place](Canvas& canvas) {
    const Vec2 centre{SLOT_PX / 2, SLOT_PX / 2};
    if (place < chosen.size()) {
      CodeSymbols::draw(canvas, chosen[place], centre, SLOT_PX / 2);
    } else {
      canvas.draw_ring(centre, SLOT_RING_RADIUS - SLOT_RING_WIDTH / 2, SLOT_RING_RADIUS + SLOT_RING_WIDTH / 2,
                       SLOT_RING);
    }
  };
  return slot;
}

// A keypad key: a plain button of the app theme (no sound) with the symbol over its name, both letting the
// press through to the button.
std::unique_ptr<Button> symbol_key(int index) {
  // `index` must be a position in CodeSymbols::NAMES, since it is used there unchecked. The
  // button's own text stays empty, and the label below carries the name.
  auto key = std::make_unique<Button>("", fmt::format("Sym{}", index));
  key->set_custom_minimum_size(KEY_MIN_SIZE);
  key->set_h_size_flags(SizeFlags::ExpandFill);
  WordRule::mark_titled(*key);
  auto* face = key->add_child(std::make_unique<VBox>("Face"));
  face->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  face->set_alignment(qv::ui::BoxAlignment::Center);
  face->set_separation(0);
  face->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  auto* picture = face->add_child(CodeSymbols::view(index, KEY_SYMBOL_PX));
  picture->set_h_size_flags(SizeFlags::ShrinkCenter);
  auto* name = face->add_child(Ui::label(std::string(CodeSymbols::NAMES[static_cast<std::size_t>(index)]),
                                         text_size::friends::KEY_NAME, palette::INK));
  name->set_name("Name");
  name->set_outline_size(0);
  return key;
}

// Side by side where they fit, so that the page needs no scrolling on a phone held sideways.
qv::ui::FlowContainer* action_flow(VBox& column) {
  // The column owns the container; the returned pointer is only for adding buttons to it.
  auto* actions = column.add_child(std::make_unique<qv::ui::FlowContainer>("Actions"));
  actions->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  actions->set_alignment(qv::ui::BoxAlignment::Center);
  actions->set_h_separation(14);
  actions->set_v_separation(12);
  return actions;
}

}  // namespace

// --- add a group -----------------------------------------------------------------------------------------

GroupChooser::GroupChooser(Friends& screen) : FriendsDialog(screen, "להוסיף קבוצה") {
  // The constructor's parameter hides the accessor of the same name, so the lambdas have to write
  // this->screen().
  column()
      .add_child(wide_button("קבוצה חדשה", text_size::LARGE_BUTTON, 90, "NewGroup"))
      ->pressed.connect(*this, [this] { this->screen()._open_group_new(); });
  column()
      .add_child(wide_button("להצטרף לקבוצה בקוד", text_size::LARGE_BUTTON, 90, "JoinGroup"))
      ->pressed.connect(*this, [this] { this->screen()._open_group_join(); });
}

NewGroup::NewGroup(Friends& screen) : FriendsDialog(screen, "איזו קבוצה?") {
  // The button's position is the kind's number: create() sends it as it is, and it also indexes
  // _kinds and _spent.
  for (std::size_t i = 0; i < social::GROUP_KIND.size(); ++i) {
    Button* kind = column().add_child(
        wide_button(social::GROUP_KIND[i], text_size::friends::GROUP_KIND, 72, fmt::format("Kind{}", i)));
    kind->pressed.connect(*this, [this, i] { create(i); });
    _kinds.push_back(kind);
  }
  // Marks the kinds whose creation ended in an error. It must be as long as _kinds, because end()
  // walks both with one index.
  _spent.assign(_kinds.size(), false);
  _message = add_message(column(), "KindMsg", text_size::MESSAGE);
}

// Locks every button, sends, and leaves the rest to await_creation(). If there is no hub or it
// refuses, nothing is waited for: end() unlocks the buttons again and the kind stays available.
void NewGroup::create(std::size_t kind) {
  // One creation at a time: the answer does not say which press it belongs to.
  if (_creating) return;
  for (Button* button : _kinds)
    button->set_disabled(true);
  say(*_message, "");
  Hub* h = hub();
  if (!h || !h->group_create(static_cast<int>(kind))) {
    end();
    say(*_message, social::NO_CONNECTION);
    return;
  }
  // Set before the wait begins, because the wait is what clears it again.
  _creating = true;
  await_creation(kind);
}

// Answers to other group requests pass by; only the creation's answer, or an error, ends the wait.
qv::Task<void> NewGroup::await_creation(std::size_t kind) {
  for (;;) {
    // Fetched again on each round, since the hub may have gone while the previous answer was
    // awaited.
    Hub* h = hub();
    if (!h) co_return;
    // Index 0 is a confirmed group request and index 1 an error; the variant holds the arguments
    // of whichever came first.
    auto got = co_await qv::first_of(h->group_ok, h->social_error);
    // The dialog may have been closed or replaced during the wait, and then the answer must change
    // nothing.
    if (!is_open()) co_return;
    if (got.index() == 1) {
      // The kind that failed stays disabled for as long as this dialog lives, and the others come
      // back. After an error for kind 2, for instance, only button 2 remains locked.
      _spent[kind] = true;
      end();
      co_return;
    }
    // Both are references into `got`, which lives until the end of this round of the loop.
    const std::string& op = std::get<0>(std::get<0>(got));
    const std::string& code = std::get<1>(std::get<0>(got));
    if (op != "create" || code.empty()) continue;
    _creating = false;
    // A group already in the roster opens its page now, which replaces this dialog; otherwise the page
    // opens with the roster that brings it.
    screen().open_group_when_listed(code);
    // Does nothing if the line above has already replaced this dialog with the group's page.
    close();
    co_return;
  }
}

// Serves both failures: after a refused send the pressed kind is not spent and comes back, after
// an error it is and does not.
void NewGroup::end() {
  _creating = false;
  for (std::size_t i = 0; i < _kinds.size(); ++i)
    _kinds[i]->set_disabled(_spent[i]);
}

// --- join by code ----------------------------------------------------------------------------------------

JoinKeypad::JoinKeypad(Friends& screen) : FriendsDialog(screen, "קוד ההצטרפות") {
  VBox& column = this->column();
  auto* slots = column.add_child(Ui::centred_row(8, "CodeSlots"));
  // Every slot refers to the same _chosen, so the list must stay a member that lives as long as
  // the slots.
  for (std::size_t i = 0; i < CodeSymbols::LEN; ++i)
    slots->add_child(code_slot(_chosen, i));
  _message = column.add_child(Ui::label("", text_size::DIALOG_MESSAGE, palette::MESSAGE_PINK));
  _message->set_name("JoinMsg");

  // The columns are fixed here: a later turn of the window keeps them.
  const int columns = Frame::columns(screen, WIDE_COLUMNS, NARROW_COLUMNS);
  auto* grid = column.add_child(std::make_unique<qv::ui::GridContainer>(columns, "SymbolGrid"));
  grid->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  grid->set_h_separation(KEY_SEPARATION);
  grid->set_v_separation(KEY_SEPARATION);
  // The key's position is the symbol's number, the same number that _chosen stores and to_code()
  // turns into the code.
  for (int i = 0; i < static_cast<int>(CodeSymbols::NAMES.size()); ++i)
    grid->add_child(symbol_key(i))->pressed.connect(*this, [this, i] { choose(i); });

  auto* buttons = column.add_child(Ui::centred_row(16));
  buttons->add_child(named_button("למחוק סמל", text_size::friends::DELETE_SYMBOL, "JoinBack"))
      ->pressed.connect(*this, [this] { delete_last(); });
  _go = buttons->add_child(named_button("לחפש", text_size::friends::SEARCH, "JoinGo"));
  _go->pressed.connect(*this, [this] { search(); });
  // Nothing is chosen yet, so this leaves the search button disabled. It has to come after _go is
  // set.
  refresh();

  // Connected last, when the message line and the search button that the handlers use exist. The
  // dialog is the receiver, so the connections end with it.
  if (Hub* h = hub()) {
    h->group_found.connect(
        *this, [this](const qv::Json& results, const std::string& query) { show_found(results, query); });
    h->social_error.connect(*this, [this](const std::string& code) { show_error(code); });
  }
}

// A symbol pressed after the code is full is ignored; the last one has to be deleted first.
void JoinKeypad::choose(int symbol) {
  if (_chosen.size() >= CodeSymbols::LEN) return;
  _chosen.push_back(symbol);
  // A new choice gives up the search under way: its answer would be for another code.
  _waiting.clear();
  _message->set_text("");
  refresh();
}

void JoinKeypad::delete_last() {
  if (_chosen.empty()) return;
  _chosen.pop_back();
  // The text is cleared only when it announced a search now given up. A "not found" from a
  // finished search stays while symbols are deleted and goes with the next choice.
  if (!_waiting.empty()) {
    _waiting.clear();
    _message->set_text("");
  }
  refresh();
}

// Sends only a complete code. If the send is refused, _waiting stays empty, so the button can be
// pressed again at once.
void JoinKeypad::search() {
  if (_chosen.size() != CodeSymbols::LEN) return;
  const std::string code = CodeSymbols::to_code(_chosen);
  Hub* h = hub();
  if (!h || !h->group_find(code)) {
    _message->set_text(std::string(social::NO_CONNECTION));
    refresh();
    return;
  }
  // _waiting is both the flag that a search is under way and the query its answer must match. It
  // has to be set before refresh(), which reads it to disable the button.
  _waiting = code;
  _message->set_text(std::string(SEARCHING));
  refresh();
}

void JoinKeypad::show_found(const qv::Json& results, const std::string& query) {
  // Only the answer to the last code sent counts, and an earlier search's answer is stale; an answer that
  // names no code cannot be told from the last one's, so it is taken as its answer.
  if (!is_open() || _waiting.empty() || (!query.empty() && query != _waiting)) return;
  // Cleared on a good and a bad answer alike, so a second answer to the same search is dropped by
  // the check above.
  _waiting.clear();
  // Only the first result counts. An empty list, a value that is no list, and a first entry that
  // is no object all end as "not found".
  const qv::Json first = results.is_array() && !results.empty() ? results.front() : qv::Json();
  if (!first.is_object()) {
    _message->set_text(std::string(NOT_FOUND));
    refresh();
    return;
  }
  // The ref, not the typed code, is what the join request later carries; a missing kind falls back
  // to 0.
  screen()._group_result(hub_field_text(first, "r"), social::GroupKind{hub_int(hub_field(first, "kind"), 0)});
}

// An error names no query, so it cannot be matched to a search: while the dialog is open, any
// social error ends the wait. "rate" gets its own text because waiting a moment helps there.
void JoinKeypad::show_error(const std::string& code) {
  if (!is_open()) return;
  _waiting.clear();
  _message->set_text(std::string(code == "rate" ? TOO_MANY_SEARCHES : social::SOMETHING_FAILED));
  refresh();
}

// The one place that decides about the search button: it needs a full code and no search under
// way. Call it after each change to _chosen or _waiting.
void JoinKeypad::refresh() {
  _go->set_disabled(_chosen.size() != CodeSymbols::LEN || !_waiting.empty());
}

FoundGroup::FoundGroup(Friends& screen, const std::string& ref, social::GroupKind kind)
    : FriendsDialog(screen, "נמצאה קבוצה") {
  // The action keeps its own copy of `ref`, since the parameter is gone by the time of the press.
  // The screen is held by reference because it outlives its dialogs.
  auto row = screen._row(ref, std::string(social::group_kind_word(kind)), "לבקש להצטרף",
                         [&screen, ref] { screen._pick_phrase(ref, "", RequestKind::GroupJoin); });
  // Named before the move, because `row` is empty once the column owns the node.
  row->set_name("GroupResult");
  column().add_child(std::move(row));
}

// --- a group's page --------------------------------------------------------------------------------------

namespace {

// I administer a group whose admin is my own player id.
GroupRole role_in(const qv::Json& group, const Session* session) {
  // The check for an empty id matters: without it, a session that has no id yet would match a
  // group whose admin field is empty and be offered the deletion.
  const bool admin = session && !session->pid().empty() && hub_field_text(group, "admin") == session->pid();
  return admin ? GroupRole::Admin : GroupRole::Member;
}

}  // namespace

GroupPage::GroupPage(Friends& screen, const qv::Json& group)
    : FriendsDialog(screen, std::string(social::group_kind_word(hub_int(hub_field(group, "kind"), 0)))),
      _code(hub_field_text(group, "code")) {
  const GroupRole role = role_in(group, session());
  const Hub* h = hub();

  // The first half takes what is shown, the members and the join code; the second takes the
  // private name and the actions.
  const auto [shown, acts] = halves(screen, column());
  auto* members = shown->add_child(std::make_unique<qv::ui::FlowContainer>("Members"));
  members->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  members->set_alignment(qv::ui::BoxAlignment::Center);
  members->set_h_separation(8);
  members->set_v_separation(8);
  if (h && h->members().is_array()) {
    // The roster lists members, not groups: each carries the codes of its groups in "gs", so this
    // group's members are picked out by its code.
    for (const qv::Json& member : h->members())
      if (member.is_object() && hub_has_text(hub_field(member, "gs"), _code))
        members->add_child(AvatarDot::make(hub_field_text(member, "id"), MEMBER_DOT_PX));
  }

  const std::string jcode = hub_field_text(group, "jcode");
  // Without a join code the whole section is left out, its caption included.
  if (!jcode.empty()) {
    shown->add_child(Ui::label("קוד ההצטרפות", text_size::NOTE, NOTE_COLOR));
    // A join code is LEN symbols; a longer one from the server is cut to them.
    std::vector<int> indexes = CodeSymbols::from_code(jcode);
    if (indexes.size() > CodeSymbols::LEN) indexes.resize(CodeSymbols::LEN);
    auto symbols = CodeSymbols::row(CodeSymbols::to_code(indexes), JOIN_CODE_PX);
    symbols->set_name("JoinCode");
    shown->add_child(std::move(symbols));
  }

  acts->add_child(Ui::label("שם פרטי (רק אני רואה)", text_size::NOTE, palette::TITLE_GOLD));
  _field = acts->add_child(Ui::line_edit("שם פרטי"));
  _field->set_name("PrivateName");
  _field->set_max_length(PRIVATE_NAME_MAX);
  _field->set_h_size_flags(SizeFlags::ShrinkCenter);
  // Reads pn, then g, then this group's code, so the field starts with the saved name. Both
  // buttons below send the field's text, so an unfilled field would overwrite that name.
  if (h) _field->set_text(hub_field_text(hub_field(hub_field(h->friends_info(), "pn"), "g"), _code.c_str()));

  // Read once for this page. Saving sends the same pin state back and the pin button sends the
  // opposite; both also send the name, so pinning keeps what was typed.
  const bool pinned = screen._pinned("g", _code);
  auto* row = acts->add_child(Ui::centred_row(14));
  row->add_child(named_button("לשמור", text_size::BUTTON, "SaveName"))
      ->pressed.connect(*this, [this, pinned] { set_private(pinned); });
  row->add_child(named_button(pinned ? "לא נעוץ" : "לנעוץ", text_size::BUTTON, "PinBtn"))
      ->pressed.connect(*this, [this, pinned] { set_private(!pinned); });

  auto* actions = action_flow(*acts);
  auto* add =
      actions->add_child(named_button("להוסיף חבר לקבוצה", text_size::friends::ACTION, "AddFriendToGroup"));
  // With no hub or no friends the picker would have nothing to offer.
  add->set_disabled(!h || h->friends().empty());
  add->pressed.connect(*this, [this] { this->screen()._pick_friend_for(_code); });
  // The role decides both the button and, passed on below, the request: an admin deletes the group
  // for everyone, a member only leaves it.
  auto* leave = actions->add_child(
      role == GroupRole::Admin ? named_button("למחוק את הקבוצה", text_size::friends::ACTION, "DeleteGroup")
                               : named_button("לצאת מהקבוצה", text_size::friends::ACTION, "LeaveGroup"));
  leave->pressed.connect(*this, [this, role] { this->screen()._confirm_leave(_code, role); });

  _message = add_message(*acts, "PageMsg", text_size::MESSAGE);
}

// The name and the pin travel in one message. The dialog closes as soon as that is sent, without
// waiting for an answer; if it is refused, the typed name stays in the field.
void GroupPage::set_private(bool pin) {
  Hub* h = hub();
  if (!h || !h->set_private(PrivateKind::Group, _code, trimmed(_field->text()), pin)) {
    say(*_message, social::NO_CONNECTION);
    return;
  }
  close();
}

// The confirmation calls the action on yes and learns from its result whether the request was
// sent. The action copies `code`, because it runs long after this function has returned.
std::unique_ptr<FriendsDialog> leave_confirmation(Friends& screen, const std::string& code, GroupRole role) {
  const bool admin = role == GroupRole::Admin;
  return std::make_unique<Confirmation>(
      screen, admin ? "למחוק את הקבוצה?" : "לצאת מהקבוצה?",
      admin ? "הקבוצה תימחק לכולם" : "אפשר להצטרף שוב עם קוד",
      [&screen, code, admin] {
        Hub* h = screen.hub();
        const bool sent = h && (admin ? h->group_delete(code) : h->group_leave(code));
        // This closes the very dialog whose press is running. It is freed only at the end of the
        // frame, so the action can still return its result.
        if (sent) screen._close_overlay();
        return sent;
      },
      Confirmation::Sizes{.text = text_size::friends::CONFIRM_LEAVE, .message = text_size::MESSAGE});
}

// --- a join request --------------------------------------------------------------------------------------

GroupRequest::GroupRequest(Friends& screen, std::string code, std::string id, social::IntroPhrase phrase)
    : FriendsDialog(screen, "בקשה להצטרף לקבוצה"), _code(std::move(code)), _id(std::move(id)) {
  VBox& column = this->column();
  // The constructor's body uses _id and not `id`, which the initialiser list has moved from.
  add_dot(column, _id, REQUEST_DOT_PX);
  column.add_child(Ui::label(screen._name_of(_id, Friends::PLAYER), text_size::friends::REQUEST_NAME));
  // A phrase outside the table gives the empty fallback, and then no label is added, rather than a
  // blank line.
  const std::string_view words = social::intro_or(phrase, "");
  if (!words.empty())
    column.add_child(Ui::wrapped_label(std::string(words), text_size::friends::INTRO, palette::MINT));
  const Answers answers = add_request_answers(column);
  _message = add_message(column, "RequestMsg", text_size::MESSAGE);
  answers.yes->pressed.connect(*this, [this] { answer(Answer::Yes); });
  answers.no->pressed.connect(*this, [this] { answer(Answer::No); });
}

void GroupRequest::answer(Answer choice) {
  Hub* h = hub();
  if (!h || !h->group_answer(_code, _id, choice)) {
    say(*_message, social::NO_CONNECTION);
    return;
  }
  // The sound comes only for a yes that was really sent; a no closes the dialog silently.
  if (choice == Answer::Yes) Sfx::say("chime");
  close();
}

// --- the invitation pickers ------------------------------------------------------------------------------

InvitePicker::InvitePicker(Friends& screen, const std::string& title) : FriendsDialog(screen, title) {}

// Adds one row whose press invites `id` to the group `code`. The action owns both strings, as it
// outlives the call; `dot` and `title` are only needed while the row is built.
void InvitePicker::add_row(const std::string& dot, const std::string& title, std::string name,
                           std::string code, std::string id) {
  auto row =
      screen()._row(dot, title, "", [this, code = std::move(code), id = std::move(id)] { invite(code, id); });
  row->set_name(std::move(name));
  column().add_child(std::move(row));
}

// Each picker must call this in its constructor, because invite() writes to _line without checking
// it. Called after the rows, it puts the line below them.
void InvitePicker::add_line(std::string name) {
  _line = column().add_child(Ui::wrapped_label("", text_size::MESSAGE, palette::MESSAGE_PINK));
  _line->set_name(std::move(name));
}

// Each press listens once for the next error and once for the next confirmation, and neither ends the
// other: a listener left over from an earlier press takes the next such answer and writes the same text to
// the same line.
void InvitePicker::invite(const std::string& code, const std::string& id) {
  // Removes the previous result, so its text is not taken for the answer to this press.
  _line->set_text("");
  Hub* h = hub();
  if (!h || !h->group_invite(code, id)) {
    _line->set_text(std::string(social::NO_CONNECTION));
    return;
  }
  // Connected only once the send has succeeded, so a refused invitation leaves no listener behind.
  // The dialog stays open after an answer, and more players or groups can be pressed.
  h->social_error.connect_once(*this, [this](const std::string& error) {
    if (is_open()) _line->set_text(std::string(social::error_text(social::GROUP_ERR, error)));
  });
  h->group_invite_sent.connect_once(*this, [this](const qv::Json&) {
    if (is_open()) _line->set_text(std::string(INVITE_SENT));
  });
}

// The group is fixed and the rows vary the friend. Blocked friends and records without an id get
// no row.
FriendPicker::FriendPicker(Friends& screen, const std::string& code) : InvitePicker(screen, "את מי להוסיף?") {
  if (const Hub* h = hub()) {
    for (const qv::Json& member : h->friends()) {
      if (hub_flag(hub_field(member, "blk"))) continue;
      const std::string id = hub_field_text(member, "id");
      if (id.empty()) continue;
      add_row(id, screen._name_of(id, Friends::FRIEND), NodeNames::make("PickFriend_", id), code, id);
    }
  }
  // Added even when no row was, so _line is set in every case.
  add_line("FriendMsg");
}

// The reverse of FriendPicker: the friend is fixed and each row is a group, whose code serves for
// the dot, the row's name and the invitation.
GroupPicker::GroupPicker(Friends& screen, const std::string& id) : InvitePicker(screen, "לאיזו קבוצה?") {
  const Hub* h = hub();
  if (h && h->groups().is_array()) {
    for (const qv::Json& group : h->groups()) {
      if (!group.is_object()) continue;
      const std::string code = hub_field_text(group, "code");
      if (code.empty()) continue;
      add_row(code, screen._group_title(group), NodeNames::make("PickGroup_", code), code, id);
    }
  }
  add_line("GroupMsg");
}

}  // namespace qavrin

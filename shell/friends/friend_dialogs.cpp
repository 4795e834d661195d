/*
 * Fills the friends screen's dialogs and turns their buttons into hub requests. Constructors build
 * the column and connect the signals; the handlers that send look the hub up at the press, and a
 * missing hub or a refused request puts the no-connection text in a dialog that stays open. Longer
 * flows pass through the screen, as when a report reason leads to a confirmation and then to the
 * thanks. Answers that come later reach a dialog through hub signals or, for clan invitations, a
 * coroutine, and is_open() is checked before they change what it shows.
 */
#include "shell/friends/friend_dialogs.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/core/first_of.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/utf8.h"
#include "engine/net/url.h"
#include "engine/os/clipboard.h"
#include "engine/os/open_url.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "kit/page/frame.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/friends/dialog_parts.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/login_card.h"
#include "shell/node_names.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::ui::Button;
using qv::ui::Control;
using qv::ui::Label;
using qv::ui::SizeFlags;
using qv::ui::VBox;

constexpr Color NOTE_COLOR{1, 1, 1, 0.7f};
constexpr Color SERVER_NAME_COLOR{1, 1, 1, 0.65f};

constexpr std::size_t MIN_QUERY = 2;  // code points, after trimming
constexpr int MAX_QUERY = 20;         // code points the search field takes
constexpr int MAX_PRIVATE_NAME = 14;  // code points the private-name field takes
constexpr int MAX_RESULTS = 20;       // rows a search shows
constexpr std::size_t MAX_CODE = 20;  // code points of my friend code that are shown
// Seconds without an error after which a clan invitation is shown as sent.
constexpr double CLAN_SENT_AFTER_S = 0.8;

constexpr std::string_view SEARCHING = "מחפשים...";
constexpr std::string_view NOT_FOUND = "לא נמצא";
constexpr std::string_view QUERY_TOO_SHORT = "צריך לכתוב שם או קוד";
constexpr std::string_view SEARCH_RATE = "יותר מדי חיפושים, אפשר לנסות עוד רגע";
constexpr std::string_view SEARCH_FORBIDDEN = "כדי להוסיף חברים צריך להיכנס";
constexpr std::string_view CLAN_SENT = "ההזמנה נשלחה";

using qv::utf8::trimmed;
using social::plain_name;

// Buttons one under the other across the column; two columns of them where the screen is wider than high.
Control* button_list(const Friends& screen, VBox& column) {
  // Both branches return a plain Control, so callers add their choices the same way whichever
  // layout was picked.
  if (Frame::columns(screen, 2, 1) == 1) {
    auto* list = column.add_child(std::make_unique<VBox>("Choices"));
    list->set_separation(10);
    return list;
  }
  auto* grid = column.add_child(std::make_unique<qv::ui::GridContainer>(2, "Choices"));
  // Right to left, so choice 0 stands at the top right and choice 1 on its left.
  grid->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  grid->set_h_separation(14);
  grid->set_v_separation(10);
  return grid;
}

// A choice takes its share of the list's width, also in a grid of two columns.
Button* add_choice(Control& list, std::string_view text, int size, float height, std::string name) {
  auto b = wide_button(text, size, height, std::move(name));
  b->set_h_size_flags(SizeFlags::ExpandFill);
  return list.add_child(std::move(b));
}

}  // namespace

// Encoding keeps spaces, Hebrew letters and "&" inside the one text parameter. The base must not
// carry a query of its own, since "?" is added here.
std::string Friends::share_url(std::string_view text) {
  return std::string(LoginCard::SHARE_BASE) + "?text=" + qv::net::encode_query_value(text);
}

// --- my code ---------------------------------------------------------------------------------------------

CodeDialog::CodeDialog(Friends& screen) : FriendsDialog(screen, "הקוד הסודי שלי") {
  VBox& column = this->column();
  column.add_child(Ui::wrapped_label("שם המשתמש", text_size::NOTE, NOTE_COLOR));
  column.add_child(Ui::wrapped_label(username(), text_size::friends::USERNAME));
  column.add_child(Ui::wrapped_label("הקוד", text_size::NOTE, NOTE_COLOR));
  // A code the hub already holds is shown at once; otherwise "..." keeps the place until
  // friend_code_received brings one.
  const std::string known = shown_code();
  _code = column.add_child(
      Ui::wrapped_label(known.empty() ? "..." : known, text_size::friends::CODE, palette::TITLE_GOLD));
  _code->set_name("CodeLabel");
  Label* message = add_message(column, "CodeMsg", text_size::friends::STATUS);

  auto* row = column.add_child(Ui::centred_row(16));
  // Both read the username and the code at the press: the code may have arrived since the dialog opened.
  row->add_child(named_button("להעתיק", text_size::BUTTON, "CopyCode"))->pressed.connect(*this, [this] {
    qv::os::set_clipboard_text(username() + " " + shown_code());
  });
  row->add_child(named_button("לשלוח", text_size::BUTTON, "ShareCode"))->pressed.connect(*this, [this] {
    const std::string text = fmt::format("הקוד שלי בקוורין: {} {}", username(), shown_code());
    if (auto opened = qv::os::open_url(Friends::share_url(text)); !opened)
      qv::log_warning("friends", "the share link did not open: {}", opened.error().message);
  });

  // Only the next code counts, and only for this dialog: a later opening asks again for itself.
  Hub* h = hub();
  // Connected before the request below goes out, so a code delivered during that call is not
  // missed.
  if (h) {
    _next_code = h->friend_code_received.connect_once(*this, [this](const std::string& arrived) {
      const std::string shown = plain_name(arrived, MAX_CODE);
      if (is_open()) _code->set_text(shown.empty() ? "..." : shown);
    });
  }
  // With no request under way, the connection is dropped again; otherwise a code that arrives for
  // another reason would appear beside the no-connection text.
  if (!h || !h->request_code()) {
    _next_code.disconnect();
    say(*message, social::NO_CONNECTION);
  }
}

// What the dialog shows of the server's username and code, and what copy and share pass on: the same.
std::string CodeDialog::username() const {
  const Hub* h = hub();
  return plain_name(h ? hub_field_text(h->friends_info(), "un") : "");
}

// Returns an empty string when there is no hub or no code yet. The placeholder "..." is added only
// where the label is set, so it never gets into the copied or shared text.
std::string CodeDialog::shown_code() const {
  const Hub* h = hub();
  return plain_name(h ? h->friend_code() : "", MAX_CODE);
}

// --- add a friend ----------------------------------------------------------------------------------------

FriendSearch::FriendSearch(Friends& screen) : FriendsDialog(screen, "להוסיף חבר") {
  VBox& column = this->column();
  column.add_child(Ui::wrapped_label("כותבים שם משתמש מלא או קוד סודי מלא", text_size::friends::HINT));
  _field = column.add_child(Ui::line_edit("שם משתמש או קוד"));
  _field->set_name("SearchInput");
  _field->set_max_length(MAX_QUERY);
  _field->set_h_size_flags(SizeFlags::ShrinkCenter);
  // Unlike a line from add_message, this label is not hidden while empty, so the handlers set its
  // text directly instead of calling `say`.
  _message = column.add_child(Ui::wrapped_label("", text_size::MESSAGE, palette::MESSAGE_PINK));
  _message->set_name("SearchMsg");
  _results = column.add_child(std::make_unique<VBox>("Results"));
  _results->set_separation(8);
  _go = column.add_child(named_button("לחפש", text_size::friends::SEARCH, "SearchGo"));
  _go->set_h_size_flags(SizeFlags::ShrinkCenter);

  _go->pressed.connect(*this, [this] { search(); });
  _field->text_submitted.connect(*this, [this](const std::string&) { search(); });
  // Connected once for the life of the dialog, not per search, so show_found has to work out
  // whether an answer belongs to the latest query.
  if (Hub* h = hub()) {
    h->friend_found.connect(
        *this, [this](const qv::Json& found, const std::string& query) { show_found(found, query); });
    h->social_error.connect(*this, [this](const std::string& code) { show_error(code); });
  }
}

// Runs from the button and from the field's submit. Disabling the button does not stop a submit,
// so a second query can go out while the first is waiting. After "abc" and then "abcd", `_waiting`
// holds "abcd", and an answer that names "abc" is dropped.
void FriendSearch::search() {
  const std::string q = trimmed(_field->text());
  // Counts code points, not bytes: a single Hebrew letter takes two bytes in UTF-8 and would pass
  // a byte count. Trimming comes first, so " a " counts as 1 and is refused.
  if (static_cast<std::size_t>(qv::ui::count_code_points(q)) < MIN_QUERY) {
    _message->set_text(std::string(QUERY_TOO_SHORT));
    return;
  }
  Hub* h = hub();
  // No answer will come for a request that did not go out, so the button is enabled here. Clearing
  // `_waiting` also makes show_found ignore a late answer to an earlier query.
  if (!h || !h->find_friend(q)) {
    _waiting.clear();
    _go->set_disabled(false);
    _message->set_text(std::string(social::NO_CONNECTION));
    return;
  }
  _waiting = q;
  _go->set_disabled(true);
  _message->set_text(std::string(SEARCHING));
}

void FriendSearch::show_found(const qv::Json& found, const std::string& query) {
  // An answer that names no query cannot be told from this search's own, so it is taken as its answer
  // rather than leaving the dialog searching for good.
  if (!is_open() || _waiting.empty() || (!query.empty() && query != _waiting)) return;
  _go->set_disabled(false);
  // Out of the box at once (not at the end of the frame), so the new rows take the names "Result".
  while (_results->child_count() > 0)
    _results->remove_child(_results->child(0));
  // An answer that is not an array adds no rows and so ends as "not found" below.
  if (found.is_array()) {
    for (const qv::Json& entry : found) {
      // The limit counts rows, not entries, so skipped entries use up no places: 25 entries of
      // which 3 lack an "r" still fill all 20 rows.
      if (_results->child_count() >= MAX_RESULTS) break;
      if (!entry.is_object()) continue;
      const std::optional<std::string> ref = hub_text(hub_field(entry, "r"));
      // A result without its reference cannot be invited, so it gets no row. A missing name is no
      // obstacle.
      if (!ref || ref->empty()) continue;
      const std::string name = plain_name(hub_field_text(entry, "nm"));
      Friends& s = screen();
      // The press comes long after this answer has been handled, so the callback keeps copies of
      // the reference and the name. It passes the name on even when empty; the fallback word is
      // only for the row.
      auto row = s._row(*ref, name.empty() ? std::string(Friends::PLAYER) : name, "",
                        [&s, r = *ref, name] { s._pick_phrase(r, name); });
      row->set_name("Result");
      _results->add_child(std::move(row));
    }
  }
  // Looks at the rows, not at the answer, so a list in which every entry was skipped also reads as
  // not found.
  _message->set_text(_results->child_count() == 0 ? std::string(NOT_FOUND) : std::string());
}

// The signal carries a code but no query, so the error cannot be matched to a search: whatever
// social error arrives while the dialog is open is shown and frees the button. `_waiting` is kept,
// so an answer that still comes for the query is taken.
void FriendSearch::show_error(const std::string& code) {
  if (!is_open()) return;
  _go->set_disabled(false);
  _message->set_text(std::string(code == "rate"        ? SEARCH_RATE
                                 : code == "forbidden" ? SEARCH_FORBIDDEN
                                                       : social::SOMETHING_FAILED));
}

// --- intro phrase and sent screen ------------------------------------------------------------------------

PhrasePicker::PhrasePicker(Friends& screen, std::string ref, const std::string& name, RequestKind kind)
    : FriendsDialog(screen, "מה לכתוב לחבר?"), _ref(std::move(ref)), _kind(kind) {
  VBox& column = this->column();
  const std::string shown = plain_name(name);
  // For a group the passed name is not used; the prompt is the fixed word for "the group".
  const bool group = kind == RequestKind::GroupJoin;
  column.add_child(Ui::wrapped_label(group           ? "הקבוצה"
                                     : shown.empty() ? std::string(Friends::PLAYER)
                                                     : shown,
                                     text_size::friends::PROMPT));
  _message = add_message(column, "PhraseMsg", text_size::DIALOG_MESSAGE);
  Control* list = button_list(screen, column);
  // The hub is sent the position in INTRO, not the words, so reordering that list changes what
  // each number means. The same number names the button, "Phrase0" for the first.
  for (int i = 0; i < static_cast<int>(social::INTRO.size()); ++i)
    add_choice(*list, social::INTRO[static_cast<std::size_t>(i)], text_size::friends::PHRASE, 58,
               fmt::format("Phrase{}", i))
        ->pressed.connect(*this, [this, i] { send(i); });
}

void PhrasePicker::send(int phrase) {
  Hub* h = hub();
  // The null check comes first, so neither request is made without a hub. `_ref` is passed to
  // group_ask or invite_friend according to the kind.
  const bool sent =
      h && (_kind == RequestKind::GroupJoin ? h->group_ask(_ref, phrase) : h->invite_friend(_ref, phrase));
  if (!sent) {
    say(*_message, social::NO_CONNECTION);
    return;
  }
  // Reached only once the hub has taken the request; until then the picker stays open and another
  // phrase can be pressed.
  screen()._sent_screen(_kind);
}

// The kind changes only the wording: a group request waits for the group's manager, a friend
// invitation for the friend.
SentScreen::SentScreen(Friends& screen, RequestKind kind)
    : FriendsDialog(screen, kind == RequestKind::GroupJoin ? "הבקשה נשלחה" : "ההזמנה נשלחה") {
  VBox& column = this->column();
  column.add_child(
      Ui::wrapped_label(kind == RequestKind::GroupJoin ? "כשהמנהל יאשר, אתם בקבוצה" : "כשהוא יאשר, אתם חברים",
                        text_size::friends::SENT));
  auto* row = column.add_child(Ui::centred_row(20));
  row->add_child(named_button("אישור", text_size::LARGE_BUTTON, "SentOk"))->pressed.connect(*this, [this] {
    close();
  });
}

// --- a friend request ------------------------------------------------------------------------------------

FriendRequest::FriendRequest(Friends& screen, const qv::Json& member)
    : FriendsDialog(screen, "בקשת חברות"), _id(hub_field_text(member, "id")) {
  VBox& column = this->column();
  add_dot(column, _id, 120);
  column.add_child(
      Ui::wrapped_label(plain_name(screen._name_of(_id, Friends::PLAYER)), text_size::friends::REQUEST_NAME));
  // A member without a usable "fi" falls back to -1, for which the lookup is given an empty text,
  // and then no phrase line is added.
  const std::string_view phrase = social::intro_or(hub_int(hub_field(member, "fi"), -1), "");
  if (!phrase.empty())
    column.add_child(Ui::wrapped_label(std::string(phrase), text_size::friends::INTRO, palette::MINT));

  const Answers answers = add_request_answers(column);
  _message = add_message(column, "RequestMsg", text_size::DIALOG_MESSAGE);
  answers.yes->pressed.connect(*this, [this] { answer(Answer::Yes); });
  answers.no->pressed.connect(*this, [this] { answer(Answer::No); });
  add_safety_buttons(screen, column, _id);
}

// The chime and the closing wait until the hub has accepted the answer. After a failure the
// request stays on screen and can be answered again.
void FriendRequest::answer(Answer choice) {
  Hub* h = hub();
  if (!h || !h->answer_friend_request(_id, choice)) {
    say(*_message, social::NO_CONNECTION);
    return;
  }
  if (choice == Answer::Yes) Sfx::say("chime");
  close();
}

// --- block, report and confirmations ---------------------------------------------------------------------

void add_safety_buttons(Friends& screen, qv::ui::VBox& column, const std::string& id) {
  // The handlers are tied to the row, as this function has no dialog of its own to tie them to,
  // and they copy `id` because the caller's string is only borrowed.
  auto* row = column.add_child(Ui::centred_row(14));
  row->add_child(named_button("לחסום", text_size::friends::ACTION, "BlockBtn"))
      ->pressed.connect(*row, [&screen, id] {
        screen.show_dialog(std::make_unique<Confirmation>(
            screen, "לחסום?", "השחקן לא יוכל לראות אותך ולא לשלוח בקשות", [&screen, id] {
              // The hub is looked up when yes is pressed, not when the question opens. Returning
              // false keeps the confirmation open with the no-connection text; on success the
              // overlay is closed here, because Confirmation does not close itself.
              Hub* h = screen.hub();
              if (!h || !h->block(id)) return false;
              screen._close_overlay();
              return true;
            }));
      });
  row->add_child(named_button("לדווח", text_size::friends::ACTION, "ReportBtn"))
      ->pressed.connect(*row, [&screen, id] { screen._open_report(id); });
}

// `yes` reports whether the action went through. On true it must itself have closed or replaced
// the dialog, since nothing here does so after a yes.
Confirmation::Confirmation(Friends& screen, const std::string& title, const std::string& text,
                           std::function<bool()> yes, Sizes sizes)
    : FriendsDialog(screen, title), _yes(std::move(yes)) {
  VBox& column = this->column();
  column.add_child(Ui::wrapped_label(text, sizes.text));
  const Answers answers = add_confirm_answers(column);
  answers.yes->pressed.connect(*this, [this] {
    // Nothing touches the dialog after a successful call, because the callback may already have
    // closed or replaced it. An empty callback makes the button do nothing.
    if (_yes && !_yes()) say(*_message, social::NO_CONNECTION);
  });
  answers.no->pressed.connect(*this, [this] { close(); });
  // Added last so that it stands under the answers. The handler above reads `_message` only at a
  // press, when it has been set.
  _message = add_message(column, "ConfirmMsg", sizes.message);
}

Confirmation::Confirmation(Friends& screen, const std::string& title, const std::string& text,
                           std::function<bool()> yes)
    : Confirmation(screen, title, text, std::move(yes), Sizes{}) {}

ReportReasons::ReportReasons(Friends& screen, std::string id)
    : FriendsDialog(screen, "לדווח על שחקן"), _id(std::move(id)) {
  VBox& column = this->column();
  column.add_child(Ui::wrapped_label("למה?", text_size::BODY, NOTE_COLOR));
  Control* list = button_list(screen, column);
  // As with the phrases, the position in REPORT is what reaches the hub, so the order of that list
  // carries meaning.
  for (int i = 0; i < static_cast<int>(social::REPORT.size()); ++i)
    add_choice(*list, social::REPORT[static_cast<std::size_t>(i)], text_size::friends::REASON, 62,
               fmt::format("Reason{}", i))
        ->pressed.connect(*this, [this, i] { confirm(i); });
}

void ReportReasons::confirm(int reason) {
  Friends& s = screen();
  // The callback keeps the screen, a copy of the id and the reason, but nothing of this dialog, so
  // it does not depend on the list of reasons still existing when yes is pressed.
  s.show_dialog(
      std::make_unique<Confirmation>(s, "לדווח?", "זה יגיע למי שאחראי, והשחקן ייחסם", [&s, id = _id, reason] {
        Hub* h = s.hub();
        if (!h || !h->report(id, reason)) return false;
        s.show_dialog(std::make_unique<ReportDone>(s));
        return true;
      }));
}

ReportDone::ReportDone(Friends& screen) : FriendsDialog(screen, "הדיווח נשלח") {
  VBox& column = this->column();
  column.add_child(Ui::wrapped_label("תודה", text_size::friends::PROMPT));
  auto* row = column.add_child(Ui::centred_row(20));
  row->add_child(named_button("אישור", text_size::LARGE_BUTTON, "ReportOk"))->pressed.connect(*this, [this] {
    close();
  });
}

BlockedList::BlockedList(Friends& screen) : FriendsDialog(screen, "החסומים שלי") {
  VBox& column = this->column();
  // Placed above the rows, so a failed unblock is reported at the top of the list.
  _message = add_message(column, "BlockedMsg", text_size::DIALOG_MESSAGE);
  const Hub* h = hub();
  if (!h) return;
  for (const qv::Json& member : h->blocked()) {
    const std::optional<std::string> id = hub_text(hub_field(member, "id"));
    // Unblocking needs the id, so an entry without one gets no row.
    if (!id || id->empty()) continue;
    auto button = Ui::button("לבטל חסימה", text_size::friends::UNBLOCK);
    button->set_name("Unblock");
    button->set_custom_minimum_size({190, 56});
    // Connected before the button is moved into the row's options, after which `button` no longer
    // points to it.
    button->pressed.connect(*this, [this, id = *id] { unblock(id); });
    Friends::RowOptions options;
    options.extra = std::move(button);
    // The title is the same fixed text for each blocked player, and the row gets an empty
    // callback: only the button in it acts.
    auto row = screen._row(*id, "שחקן חסום", "", {}, std::move(options));
    row->set_name(NodeNames::make("Blocked_", *id));
    column.add_child(std::move(row));
  }
}

// The rows are built once, in the constructor, so the dialog closes on success instead of going on
// showing a player who is no longer blocked.
void BlockedList::unblock(const std::string& id) {
  Hub* h = hub();
  if (!h || !h->unblock(id)) {
    say(*_message, social::NO_CONNECTION);
    return;
  }
  close();
}

// --- a friend's page -------------------------------------------------------------------------------------

FriendPage::FriendPage(Friends& screen, const qv::Json& member)
    : FriendsDialog(screen, plain_name(screen._name_of(hub_field_text(member, "id"), Friends::FRIEND))),
      _id(hub_field_text(member, "id")) {
  const Hub* h = hub();
  // Stands in for the friends info when there is no hub, so the lookups below find nothing and the
  // page still opens. It is a named local because `info` may refer to it.
  const qv::Json empty = qv::Json::object();
  const qv::Json& info = h ? h->friends_info() : empty;

  const auto [shown, acts] = halves(screen, column());
  add_dot(*shown, _id, 110);
  // Names are looked up by friend id: for an id "x7" this reads "x7" under "nm", while the private
  // name below is read under "pn", then "f".
  const std::string server_name = plain_name(hub_field_text(hub_field(info, "nm"), _id.c_str()));
  if (!server_name.empty())
    shown->add_child(Ui::wrapped_label(server_name, text_size::friends::SERVER_NAME, SERVER_NAME_COLOR));
  shown->add_child(Ui::wrapped_label("שם פרטי (רק אני רואה)", text_size::NOTE, palette::TITLE_GOLD));
  _field = shown->add_child(Ui::line_edit("שם פרטי"));
  _field->set_name("PrivateName");
  _field->set_max_length(MAX_PRIVATE_NAME);
  _field->set_h_size_flags(SizeFlags::ShrinkCenter);
  _field->set_text(hub_field_text(hub_field(hub_field(info, "pn"), "f"), _id.c_str()));

  // Read once, when the page opens, and kept by both buttons. Saving sends the name with this same
  // state; the pin button sends the opposite state together with whatever the field holds, so a
  // name typed but not saved is stored too.
  const bool pinned = screen._pinned("f", _id);
  auto* names = shown->add_child(Ui::centred_row(14));
  names->add_child(named_button("לשמור", text_size::BUTTON, "SaveName"))
      ->pressed.connect(*this, [this, pinned] { set_private(pinned); });
  names->add_child(named_button(pinned ? "לא נעוץ" : "לנעוץ", text_size::BUTTON, "PinBtn"))
      ->pressed.connect(*this, [this, pinned] { set_private(!pinned); });

  auto* actions = acts->add_child(std::make_unique<qv::ui::FlowContainer>("Actions"));
  actions->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  actions->set_h_separation(14);
  actions->set_v_separation(12);
  actions->set_alignment(qv::ui::BoxAlignment::Center);
  actions->add_child(named_button("להסיר חבר", text_size::friends::ACTION, "RemoveFriend"))
      ->pressed.connect(*this, [this] { remove(); });
  _clan = actions->add_child(named_button("להזמין לקלאן", text_size::friends::ACTION, "ClanInvite"));
  // A clan invitation can be sent only to a friend whose "on" flag was set when the page opened.
  _clan->set_disabled(!hub_flag(hub_field(member, "on")));
  _clan->pressed.connect(*this, [this] { invite_to_clan(); });
  auto* to_group =
      actions->add_child(named_button("להוסיף לקבוצה", text_size::friends::ACTION, "AddToGroup"));
  // Disabled without a hub, and also when the groups are not an array or there are none to pick
  // from.
  to_group->set_disabled(!(h && h->groups().is_array() && !h->groups().empty()));
  // Inside the constructor the plain name `screen` is the parameter, which the lambda does not
  // capture, so the member function is called through `this`.
  to_group->pressed.connect(*this, [this] { this->screen()._pick_group_for(_id); });

  _message = acts->add_child(Ui::wrapped_label("", text_size::friends::STATUS, palette::MESSAGE_PINK));
  _message->set_name("ClanMsg");
  add_safety_buttons(screen, *acts, _id);
}

// Name and pin travel in one request, so each button has to send both. The name is trimmed first.
void FriendPage::set_private(bool pin) {
  Hub* h = hub();
  if (!h || !h->set_private(PrivateKind::Friend, _id, trimmed(_field->text()), pin)) {
    _message->set_text(std::string(social::NO_CONNECTION));
    return;
  }
  close();
}

void FriendPage::remove() {
  Hub* h = hub();
  if (!h || !h->remove_friend(_id)) {
    _message->set_text(std::string(social::NO_CONNECTION));
    return;
  }
  close();
}

// One invitation waits at a time: a new press makes what the last one still waits for nobody's.
void FriendPage::invite_to_clan() {
  // The number marks this press. A waiter started with 1 that wakes when the count is 2 sees the
  // difference and stops without touching the page.
  const int press = ++_clan_presses;
  _clan->set_disabled(true);
  // Has to be emptied before the wait: await_clan_answer writes the sent text only on an empty
  // line, so an error left from an earlier press would keep it from showing.
  _message->set_text("");
  Hub* h = hub();
  if (!h || !h->clan_invite(_id)) {
    _clan->set_disabled(false);
    _message->set_text(std::string(social::NO_CONNECTION));
    return;
  }
  await_clan_answer(press);
}

// The first error after the press is this invitation's answer, also when it comes after the sent text.
qv::Task<void> FriendPage::await_clan_answer(int press) {
  Hub* h = hub();
  qv::SceneTree* t = tree();
  if (!h || !t) co_return;
  qv::Timer& patience = t->create_timer(CLAN_SENT_AFTER_S);
  // Waits for whichever comes first: index 0 is an error from the hub, index 1 the end of the 0.8
  // seconds.
  auto first = co_await qv::first_of(h->social_error, patience);
  // The count may have moved on during the wait, so it is compared again after each one.
  if (press != _clan_presses) co_return;
  std::string code;
  if (first.index() == 0) {
    code = std::get<0>(first);
  } else {
    // Silence is taken as success. A text already on the line, such as a failed save of the
    // private name, is left alone.
    if (is_open() && _message->text().empty()) _message->set_text(std::string(CLAN_SENT));
    // Looked up again because the hub may have changed during the wait.
    h = hub();
    if (!h) co_return;
    // This second wait has no time limit, and the button stays disabled through it, so an
    // invitation shown as sent cannot be repeated from this page unless an error arrives.
    code = co_await h->social_error;
    if (press != _clan_presses) co_return;
  }
  // The page may have closed while waiting, and then the error is not shown.
  if (!is_open()) co_return;
  // A late error replaces the sent text, and enabling the button lets the invitation be tried
  // again.
  _message->set_text(std::string(social::error_text(social::CLAN_ERR, code)));
  _clan->set_disabled(false);
}

}  // namespace qavrin

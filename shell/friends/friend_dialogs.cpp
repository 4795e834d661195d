// The dialogs of the friends tab. Each opens in the screen's dialog frame, so opening one closes the one
// before it. A dialog's listeners and timers connect with its overlay as receiver and act only while that
// overlay is still the open dialog: the overlay may outlive its closing until the end of the frame, and an
// answer that arrives then belongs to no one.
//
// A sender that finds the hub offline sends nothing and says so: the dialog stays open on the no-connection
// text, with the button that was pressed usable again, instead of closing or claiming that something was
// sent.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/timer.h"
#include "engine/core/utf8.h"
#include "engine/net/url.h"
#include "engine/os/clipboard.h"
#include "engine/os/open_url.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/line_edit.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/ui.h"
#include "shell/friends/dialog_parts.h"
#include "shell/friends/friends.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/login_card.h"
#include "shell/node_names.h"
#include "shell/social_words.h"
#include "shell/usermenu/frame.h"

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
constexpr double CLAN_SENT_AFTER_S = 0.8;

constexpr std::string_view SEARCHING = "מחפשים...";
constexpr std::string_view NOT_FOUND = "לא נמצא";
constexpr std::string_view QUERY_TOO_SHORT = "צריך לכתוב שם או קוד";
constexpr std::string_view SEARCH_RATE = "יותר מדי חיפושים, אפשר לנסות עוד רגע";
constexpr std::string_view SEARCH_FORBIDDEN = "כדי להוסיף חברים צריך להיכנס";
constexpr std::string_view CLAN_SENT = "ההזמנה נשלחה";

using qv::utf8::trimmed;
using social::plain_name;

// Says `text` on the message line `name` of the open dialog, if it has one.
void say_in_open(const Friends& friends, std::string_view name, std::string_view text) {
  if (Control* overlay = friends._overlay.get())
    if (auto* line = dynamic_cast<Label*>(overlay->find_child(name))) say(*line, text);
}

// Buttons one under the other across the column; two columns of them where the screen is wider than high.
Control* button_list(Friends& friends, VBox& column) {
  if (Frame::columns(friends, 2, 1) == 1) {
    auto* list = column.add_child(std::make_unique<VBox>("Choices"));
    list->set_separation(10);
    return list;
  }
  auto* grid = column.add_child(std::make_unique<qv::ui::GridContainer>(2, "Choices"));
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

void open_report_done(Friends& friends) {
  auto d = friends._dialog("הדיווח נשלח");
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label("תודה", 40));
  auto* row = d.column->add_child(Ui::centred_row(20));
  row->add_child(named_button("אישור", 44, "ReportOk"))->pressed.connect(*d.overlay, [&friends] {
    friends._close_overlay();
  });
}

}  // namespace

std::string Friends::share_url(std::string_view text) {
  return std::string(LoginCard::SHARE_BASE) + "?text=" + qv::net::encode_query_value(text);
}

void Friends::_open_code() {
  const Dialog d = _dialog("הקוד הסודי שלי");
  if (!d.column) return;
  Hub* h = hub();
  // What the dialog shows of the server's username and code, and what copy and share pass on: the same.
  const auto username = [this] {
    Hub* now = hub();
    return plain_name(now ? hub_field_text(now->friends_info(), "un") : "");
  };
  const auto shown_code = [this] {
    Hub* now = hub();
    return plain_name(now ? now->friend_code() : "", MAX_CODE);
  };
  d.column->add_child(Ui::wrapped_label("שם המשתמש", 26, NOTE_COLOR));
  d.column->add_child(Ui::wrapped_label(username(), 56));
  d.column->add_child(Ui::wrapped_label("הקוד", 26, NOTE_COLOR));
  const std::string known = shown_code();
  Label* code =
      d.column->add_child(Ui::wrapped_label(known.empty() ? "..." : known, 72, palette::TITLE_GOLD));
  code->set_name("CodeLabel");
  Label* msg = add_message(*d.column, "CodeMsg", 24);

  auto* row = d.column->add_child(Ui::centred_row(16));
  // Both read the username and the code at the press: the code may have arrived since the dialog opened.
  row->add_child(named_button("להעתיק", 36, "CopyCode"))->pressed.connect(*d.overlay, [username, shown_code] {
    qv::os::set_clipboard_text(username() + " " + shown_code());
  });
  row->add_child(named_button("לשלוח", 36, "ShareCode"))->pressed.connect(*d.overlay, [username, shown_code] {
    const std::string text = fmt::format("הקוד שלי בקוורין: {} {}", username(), shown_code());
    if (auto opened = qv::os::open_url(share_url(text)); !opened)
      qv::log_warning("friends", "the share link did not open: {}", opened.error().message);
  });

  // Only the next code counts, and only for this dialog: a later opening asks again for itself.
  auto once = std::make_shared<qv::Connection>();
  if (h) {
    *once = h->friend_code_received.connect(
        *d.overlay, [this, overlay = d.overlay, once, code](const std::string& arrived) {
          once->disconnect();
          const std::string shown = plain_name(arrived, MAX_CODE);
          if (_is_open(overlay)) code->set_text(shown.empty() ? "..." : shown);
        });
  }
  if (!h || !h->request_code()) {
    once->disconnect();
    say(*msg, social::NO_CONNECTION);
  }
}

void Friends::_open_add() {
  const Dialog d = _dialog("להוסיף חבר");
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label("כותבים שם משתמש מלא או קוד סודי מלא", 28));
  auto* field = d.column->add_child(Ui::line_edit("שם משתמש או קוד"));
  field->set_name("SearchInput");
  field->set_max_length(MAX_QUERY);
  field->set_h_size_flags(SizeFlags::ShrinkCenter);
  auto* msg = d.column->add_child(Ui::wrapped_label("", 28, palette::MESSAGE_PINK));
  msg->set_name("SearchMsg");
  auto* results = d.column->add_child(std::make_unique<VBox>("Results"));
  results->set_separation(8);
  auto* go = d.column->add_child(named_button("לחפש", 40, "SearchGo"));
  go->set_h_size_flags(SizeFlags::ShrinkCenter);

  // The query this dialog is waiting for; empty while it waits for none. The hub hands every dialog every
  // answer, so an answer to an earlier or someone else's query is not this dialog's.
  auto waiting = std::make_shared<std::string>();
  Control* overlay = d.overlay;

  auto search = [this, field, msg, go, waiting] {
    const std::string q = trimmed(field->text());
    if (static_cast<std::size_t>(qv::ui::count_code_points(q)) < MIN_QUERY) {
      msg->set_text(std::string(QUERY_TOO_SHORT));
      return;
    }
    Hub* h = hub();
    if (!h || !h->find_friend(q)) {
      waiting->clear();
      go->set_disabled(false);
      msg->set_text(std::string(social::NO_CONNECTION));
      return;
    }
    *waiting = q;
    go->set_disabled(true);
    msg->set_text(std::string(SEARCHING));
  };
  go->pressed.connect(*overlay, search);
  field->text_submitted.connect(*overlay, [search](const std::string&) { search(); });

  Hub* h = hub();
  if (!h) return;
  h->friend_found.connect(
      *overlay, [this, overlay, msg, go, results, waiting](const qv::Json& found, const std::string& q) {
        if (!_is_open(overlay) || waiting->empty() || q != *waiting) return;
        go->set_disabled(false);
        // Out of the box at once (not at the end of the frame), so the new rows take the names "Result".
        while (results->child_count() > 0)
          results->remove_child(results->child(0));
        if (found.is_array()) {
          for (const qv::Json& entry : found) {
            if (results->child_count() >= MAX_RESULTS) break;
            if (!entry.is_object()) continue;
            const std::optional<std::string> ref = hub_text(hub_field(entry, "r"));
            if (!ref || ref->empty()) continue;
            const std::string name = plain_name(hub_field_text(entry, "nm"));
            auto row = _row(*ref, name.empty() ? std::string(PLAYER) : name, "",
                            [this, r = *ref, name] { _pick_phrase(r, name); });
            row->set_name("Result");
            results->add_child(std::move(row));
          }
        }
        msg->set_text(results->child_count() == 0 ? std::string(NOT_FOUND) : std::string());
      });
  h->social_error.connect(*overlay, [this, overlay, msg, go](const std::string& code) {
    if (!_is_open(overlay)) return;
    go->set_disabled(false);
    msg->set_text(std::string(code == "rate"        ? SEARCH_RATE
                              : code == "forbidden" ? SEARCH_FORBIDDEN
                                                    : social::SOMETHING_FAILED));
  });
}

void Friends::_pick_phrase(const std::string& ref, const std::string& name, bool group) {
  const Dialog d = _dialog("מה לכתוב לחבר?");
  if (!d.column) return;
  const std::string shown = plain_name(name);
  d.column->add_child(Ui::wrapped_label(group ? "הקבוצה" : shown.empty() ? std::string(PLAYER) : shown, 40));
  Label* msg = add_message(*d.column, "PhraseMsg", 26);
  Control* list = button_list(*this, *d.column);
  for (int i = 0; i < static_cast<int>(social::INTRO.size()); ++i) {
    add_choice(*list, social::INTRO[static_cast<std::size_t>(i)], 30, 58, fmt::format("Phrase{}", i))
        ->pressed.connect(*d.overlay, [this, ref, group, i, msg] {
          Hub* h = hub();
          const bool sent = h && (group ? h->group_ask(ref, i) : h->invite_friend(ref, i));
          if (!sent) {
            say(*msg, social::NO_CONNECTION);
            return;
          }
          _sent_screen(group);
        });
  }
}

void Friends::_sent_screen(bool group) {
  const Dialog d = _dialog(group ? "הבקשה נשלחה" : "ההזמנה נשלחה");
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label(group ? "כשהמנהל יאשר, אתם בקבוצה" : "כשהוא יאשר, אתם חברים", 32));
  auto* row = d.column->add_child(Ui::centred_row(20));
  row->add_child(named_button("אישור", 44, "SentOk"))->pressed.connect(*d.overlay, [this] {
    _close_overlay();
  });
}

void Friends::_open_request(const qv::Json& member) {
  const std::string id = hub_field_text(member, "id");
  const Dialog d = _dialog("בקשת חברות");
  if (!d.column) return;
  add_dot(*d.column, id, 120);
  d.column->add_child(Ui::wrapped_label(plain_name(_name_of(id, PLAYER)), 52));
  const int phrase = hub_int(hub_field(member, "fi"), -1);
  if (phrase >= 0 && phrase < static_cast<int>(social::INTRO.size()))
    d.column->add_child(
        Ui::wrapped_label(std::string(social::INTRO[static_cast<std::size_t>(phrase)]), 34, palette::MINT));

  const Answers answers = add_request_answers(*d.column);
  Label* msg = add_message(*d.column, "RequestMsg", 26);
  answers.yes->pressed.connect(*d.overlay, [this, id, msg] {
    Hub* h = hub();
    if (!h || !h->answer_friend_request(id, Answer::Yes)) {
      say(*msg, social::NO_CONNECTION);
      return;
    }
    Sfx::say("chime");
    _close_overlay();
  });
  answers.no->pressed.connect(*d.overlay, [this, id, msg] {
    Hub* h = hub();
    if (!h || !h->answer_friend_request(id, Answer::No)) {
      say(*msg, social::NO_CONNECTION);
      return;
    }
    _close_overlay();
  });
  _safety_buttons(*d.column, id);
}

void Friends::_safety_buttons(qv::ui::VBox& column, const std::string& id) {
  auto* row = column.add_child(Ui::centred_row(14));
  row->add_child(named_button("לחסום", 30, "BlockBtn"))->pressed.connect(*row, [this, id] {
    _confirm("לחסום?", "השחקן לא יוכל לראות אותך ולא לשלוח בקשות", [this, id] {
      Hub* h = hub();
      if (!h || !h->block(id)) {
        say_in_open(*this, "ConfirmMsg", social::NO_CONNECTION);
        return;
      }
      _close_overlay();
    });
  });
  row->add_child(named_button("לדווח", 30, "ReportBtn"))->pressed.connect(*row, [this, id] {
    _open_report(id);
  });
}

void Friends::_confirm(const std::string& title, const std::string& text, std::function<void()> yes) {
  const Dialog d = _dialog(title);
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label(text, 30));
  const Answers answers = add_confirm_answers(*d.column);
  answers.yes->pressed.connect(*d.overlay, [yes = std::move(yes)] {
    if (yes) yes();
  });
  answers.no->pressed.connect(*d.overlay, [this] { _close_overlay(); });
  add_message(*d.column, "ConfirmMsg", 26);
}

void Friends::_open_report(const std::string& id) {
  const Dialog d = _dialog("לדווח על שחקן");
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label("למה?", 30, NOTE_COLOR));
  Control* list = button_list(*this, *d.column);
  for (int i = 0; i < static_cast<int>(social::REPORT.size()); ++i) {
    add_choice(*list, social::REPORT[static_cast<std::size_t>(i)], 34, 62, fmt::format("Reason{}", i))
        ->pressed.connect(*d.overlay, [this, id, i] {
          _confirm("לדווח?", "זה יגיע למי שאחראי, והשחקן ייחסם", [this, id, i] {
            Hub* h = hub();
            if (!h || !h->report(id, i)) {
              say_in_open(*this, "ConfirmMsg", social::NO_CONNECTION);
              return;
            }
            open_report_done(*this);
          });
        });
  }
}

void Friends::_open_blocked() {
  const Dialog d = _dialog("החסומים שלי");
  if (!d.column) return;
  Hub* h = hub();
  Label* msg = add_message(*d.column, "BlockedMsg", 26);
  if (!h) return;
  for (const qv::Json& member : h->blocked()) {
    const std::optional<std::string> id = hub_text(hub_field(member, "id"));
    if (!id || id->empty()) continue;
    auto unblock = Ui::button("לבטל חסימה", 28);
    unblock->set_name("Unblock");
    unblock->set_custom_minimum_size({190, 56});
    unblock->pressed.connect(*d.overlay, [this, id = *id, msg] {
      Hub* now = hub();
      if (!now || !now->unblock(id)) {
        say(*msg, social::NO_CONNECTION);
        return;
      }
      _close_overlay();
    });
    RowOptions options;
    options.extra = std::move(unblock);
    auto row = _row(*id, "שחקן חסום", "", {}, std::move(options));
    row->set_name(NodeNames::make("Blocked_", *id));
    d.column->add_child(std::move(row));
  }
}

void Friends::_open_friend(const qv::Json& member) {
  const std::string id = hub_field_text(member, "id");
  const Dialog d = _dialog(plain_name(_name_of(id, FRIEND)));
  if (!d.column) return;
  Hub* h = hub();
  const qv::Json empty = qv::Json::object();
  const qv::Json& info = h ? h->friends_info() : empty;

  const auto [shown, acts] = halves(*this, *d.column);
  add_dot(*shown, id, 110);
  const std::string server_name = plain_name(hub_field_text(hub_field(info, "nm"), id.c_str()));
  if (!server_name.empty()) shown->add_child(Ui::wrapped_label(server_name, 28, SERVER_NAME_COLOR));
  shown->add_child(Ui::wrapped_label("שם פרטי (רק אני רואה)", 26, palette::TITLE_GOLD));
  auto* field = shown->add_child(Ui::line_edit("שם פרטי"));
  field->set_name("PrivateName");
  field->set_max_length(MAX_PRIVATE_NAME);
  field->set_h_size_flags(SizeFlags::ShrinkCenter);
  field->set_text(hub_field_text(hub_field(hub_field(info, "pn"), "f"), id.c_str()));

  const bool pinned = _pinned("f", id);
  auto* names = shown->add_child(Ui::centred_row(14));
  auto* save = names->add_child(named_button("לשמור", 36, "SaveName"));
  auto* pin = names->add_child(named_button(pinned ? "לא נעוץ" : "לנעוץ", 36, "PinBtn"));

  auto* actions = acts->add_child(std::make_unique<qv::ui::FlowContainer>("Actions"));
  actions->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  actions->set_h_separation(14);
  actions->set_v_separation(12);
  actions->set_alignment(qv::ui::BoxAlignment::Center);
  auto* remove = actions->add_child(named_button("להסיר חבר", 30, "RemoveFriend"));
  auto* clan = actions->add_child(named_button("להזמין לקלאן", 30, "ClanInvite"));
  clan->set_disabled(!hub_flag(hub_field(member, "on")));
  auto* to_group = actions->add_child(named_button("להוסיף לקבוצה", 30, "AddToGroup"));
  const bool in_a_group = h && h->groups().is_array() && !h->groups().empty();
  to_group->set_disabled(!in_a_group);

  auto* msg = acts->add_child(Ui::wrapped_label("", 24, palette::MESSAGE_PINK));
  msg->set_name("ClanMsg");
  _safety_buttons(*acts, id);

  Control* overlay = d.overlay;
  auto set_private = [this, id, field, msg](bool pin_state) {
    Hub* now = hub();
    if (!now || !now->set_private(PrivateKind::Friend, id, trimmed(field->text()), pin_state)) {
      msg->set_text(std::string(social::NO_CONNECTION));
      return;
    }
    _close_overlay();
  };
  save->pressed.connect(*overlay, [set_private, pinned] { set_private(pinned); });
  pin->pressed.connect(*overlay, [set_private, pinned] { set_private(!pinned); });
  remove->pressed.connect(*overlay, [this, id, msg] {
    Hub* now = hub();
    if (!now || !now->remove_friend(id)) {
      msg->set_text(std::string(social::NO_CONNECTION));
      return;
    }
    _close_overlay();
  });
  to_group->pressed.connect(*overlay, [this, id] { _pick_group_for(id); });

  // One invitation waits at a time: a new press drops what the last one still waited for.
  struct ClanWait {
    qv::Connection error;
    qv::Weak<qv::Timer> timer;
    void drop() {
      error.disconnect();
      if (qv::Timer* t = timer.get()) t->stop();
      timer.reset();
    }
  };
  auto wait = std::make_shared<ClanWait>();
  clan->pressed.connect(*overlay, [this, overlay, id, clan, msg, wait] {
    wait->drop();
    clan->set_disabled(true);
    msg->set_text("");
    Hub* now = hub();
    if (!now || !now->clan_invite(id)) {
      clan->set_disabled(false);
      msg->set_text(std::string(social::NO_CONNECTION));
      return;
    }
    // The first error after the press is this invitation's answer, even after the sent text showed.
    wait->error =
        now->social_error.connect(*overlay, [this, overlay, clan, msg, wait](const std::string& code) {
          wait->drop();
          if (!_is_open(overlay)) return;
          msg->set_text(std::string(social::error_text(social::CLAN_ERR, code)));
          clan->set_disabled(false);
        });
    if (qv::SceneTree* t = tree()) {
      qv::Timer& timer = t->create_timer(CLAN_SENT_AFTER_S);
      wait->timer = qv::Weak<qv::Timer>(&timer);
      timer.timeout.connect(*overlay, [this, overlay, msg] {
        if (_is_open(overlay) && msg->text().empty()) msg->set_text(std::string(CLAN_SENT));
      });
    }
  });
}

}  // namespace qavrin

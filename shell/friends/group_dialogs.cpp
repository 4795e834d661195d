// The group dialogs of the friends screen: the add-a-group chooser, a new group by kind, the join keypad and
// the found group, a group's page with its confirmation, a join request, and the two invitation pickers.
//
// Every listener here connects with the dialog's overlay as its receiver, so closing or replacing the
// dialog ends it; the keypad's choice and the pickers' answer hooks live in state the listeners share and
// die with them. A sender that finds the hub offline leaves the dialog open with "אין חיבור כרגע" and the
// action ready to be tried again.
#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/utf8.h"
#include "engine/render/canvas.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/line_edit.h"
#include "kit/avatar_dot.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/ui.h"
#include "shell/friends/code_symbols.h"
#include "shell/friends/dialog_parts.h"
#include "shell/friends/friends.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/social_words.h"
#include "shell/usermenu/frame.h"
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
constexpr float SLOT_RING_RADIUS = 22;
constexpr float SLOT_RING_WIDTH = 3;
constexpr Color SLOT_RING{1, 1, 1, 0.35f};
constexpr float KEY_SYMBOL_PX = 46;
constexpr Vec2 KEY_MIN_SIZE{92, 86};
constexpr float KEY_SEPARATION = 6;
constexpr int KEY_NAME_FONT_SIZE = 18;
constexpr int WIDE_COLUMNS = 8;
constexpr int NARROW_COLUMNS = 4;
constexpr float JOIN_CODE_PX = 56;
constexpr float MEMBER_DOT_PX = 72;
constexpr float REQUEST_DOT_PX = 120;
constexpr int PRIVATE_NAME_MAX = 14;
constexpr Color NOTE_COLOR{1, 1, 1, 0.7f};
constexpr int NOTICE_FONT_SIZE = 28;

using qv::utf8::trimmed;

// What the new-group dialog keeps while it is open. One creation at a time: every kind waits until the
// pressed one is answered. An error ends the wait without a word, and the kind it answered stays disabled
// for as long as the dialog is open, since the group may have been made all the same.
struct Creation {
  std::vector<Button*> kinds;
  std::vector<bool> spent;  // by kind: its creation met an error
  Label* message = nullptr;
  qv::Connection answer;
  qv::Connection error;

  bool waiting() const { return answer.is_connected(); }
  void begin() {
    for (Button* kind : kinds)
      kind->set_disabled(true);
    say(*message, "");
  }
  // Drops the listeners of the creation under way.
  void drop() {
    answer.disconnect();
    error.disconnect();
  }
  // Ends the wait: the kinds that may still be tried take presses again.
  void end() {
    drop();
    for (std::size_t i = 0; i < kinds.size(); ++i)
      kinds[i]->set_disabled(spent[i]);
  }
};

// What the join keypad keeps while it is open.
struct Keypad {
  std::vector<int> chosen;
  // The code of the search under way; empty while none waits for an answer.
  std::string waiting;
  Label* message = nullptr;
  Button* go = nullptr;

  // The slots read `chosen` as they are drawn; the search button follows here.
  void refresh() { go->set_disabled(chosen.size() != CodeSymbols::LEN || !waiting.empty()); }
};

// One place of the keypad's code: the symbol chosen at `place`, or an empty ring.
std::unique_ptr<qv::ui::Control> code_slot(std::shared_ptr<const Keypad> keypad, std::size_t place) {
  auto slot = std::make_unique<qv::ui::Control>(fmt::format("Slot{}", place));
  slot->set_custom_minimum_size({SLOT_PX, SLOT_PX});
  slot->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  slot->on_draw = [keypad = std::move(keypad), place](Canvas& canvas) {
    const Vec2 centre{SLOT_PX / 2, SLOT_PX / 2};
    if (place < keypad->chosen.size()) {
      CodeSymbols::draw(canvas, keypad->chosen[place], centre, SLOT_PX / 2);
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
                                         KEY_NAME_FONT_SIZE, palette::INK));
  name->set_name("Name");
  name->set_outline_size(0);
  return key;
}

// A picker's press: invites `id` into group `code` and shows the answer on `line`. Each press listens for
// the answer to its own invitation; whichever of the two answers comes first ends both listeners.
void invite_into_group(Friends& screen, qv::ui::Control& overlay, const std::string& code,
                       const std::string& id, Label& line) {
  line.set_text("");
  Hub* hub = screen.hub();
  auto hooks = std::make_shared<std::array<qv::Connection, 2>>();
  const auto done = [hooks] {
    for (qv::Connection& hook : *hooks)
      hook.disconnect();
  };
  if (hub) {
    (*hooks)[0] = hub->social_error.connect(overlay, [done, &line](const std::string& error) {
      done();
      line.set_text(std::string(social::error_text(social::GROUP_ERR, error)));
    });
    (*hooks)[1] = hub->group_invite_sent.connect(overlay, [done, &line](const qv::Json&) {
      done();
      line.set_text(std::string(INVITE_SENT));
    });
  }
  if (!hub || !hub->group_invite(code, id)) {
    done();
    line.set_text(std::string(social::NO_CONNECTION));
  }
}

}  // namespace

void Friends::_open_group_add() {
  const Dialog d = _dialog("להוסיף קבוצה");
  if (!d.column) return;
  auto* create = d.column->add_child(wide_button("קבוצה חדשה", 44, 90, "NewGroup"));
  create->pressed.connect(*d.overlay, [this] { _open_group_new(); });
  auto* join = d.column->add_child(wide_button("להצטרף לקבוצה בקוד", 44, 90, "JoinGroup"));
  join->pressed.connect(*d.overlay, [this] { _open_group_join(); });
}

void Friends::_open_group_new() {
  const Dialog d = _dialog("איזו קבוצה?");
  if (!d.column) return;
  qv::ui::Control* overlay = d.overlay;
  auto creation = std::make_shared<Creation>();
  for (std::size_t i = 0; i < social::GROUP_KIND.size(); ++i)
    creation->kinds.push_back(
        d.column->add_child(wide_button(social::GROUP_KIND[i], 40, 72, fmt::format("Kind{}", i))));
  creation->spent.assign(creation->kinds.size(), false);
  creation->message = add_message(*d.column, "KindMsg", NOTICE_FONT_SIZE);

  // Answers to other group requests pass by; only the creation's answer ends the wait.
  const auto on_answer = [this, overlay, creation](const std::string& op, const std::string& code) {
    if (op != "create" || code.empty()) return;
    creation->drop();
    _open_after = code;
    // The page opens over the groups tab, also when the chooser was opened from the friends tab. A group
    // already in the roster opens its page now, which replaces this dialog; otherwise the page opens with
    // the roster that brings it.
    _tab = 1;
    _rebuild();
    if (_is_open(overlay)) _close_overlay();
  };
  const auto create = [this, overlay, creation, on_answer](std::size_t kind) {
    if (creation->waiting()) return;
    creation->begin();
    Hub* hub = this->hub();
    if (hub) {
      creation->answer = hub->group_ok.connect(*overlay, on_answer);
      creation->error = hub->social_error.connect(*overlay, [creation, kind](const std::string&) {
        creation->spent[kind] = true;
        creation->end();
      });
    }
    if (!hub || !hub->group_create(static_cast<int>(kind))) {
      creation->end();
      say(*creation->message, social::NO_CONNECTION);
    }
  };
  for (std::size_t i = 0; i < creation->kinds.size(); ++i)
    creation->kinds[i]->pressed.connect(*overlay, [create, i] { create(i); });
}

void Friends::_open_group_join() {
  const Dialog d = _dialog("קוד ההצטרפות");
  if (!d.column) return;
  qv::ui::Control* overlay = d.overlay;
  auto keypad = std::make_shared<Keypad>();

  auto* slots = d.column->add_child(Ui::centred_row(8, "CodeSlots"));
  for (std::size_t i = 0; i < CodeSymbols::LEN; ++i)
    slots->add_child(code_slot(keypad, i));
  keypad->message = d.column->add_child(Ui::label("", 26, palette::MESSAGE_PINK));
  keypad->message->set_name("JoinMsg");

  // The columns are fixed here: a later turn of the window keeps them.
  const int columns = Frame::columns(*this, WIDE_COLUMNS, NARROW_COLUMNS);
  auto* grid = d.column->add_child(std::make_unique<qv::ui::GridContainer>(columns, "SymbolGrid"));
  grid->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  grid->set_h_separation(KEY_SEPARATION);
  grid->set_v_separation(KEY_SEPARATION);
  for (int i = 0; i < static_cast<int>(CodeSymbols::NAMES.size()); ++i) {
    Button* key = grid->add_child(symbol_key(i));
    key->pressed.connect(*overlay, [keypad, i] {
      if (keypad->chosen.size() >= CodeSymbols::LEN) return;
      keypad->chosen.push_back(i);
      // A new choice gives up the search under way: its answer would be for another code.
      keypad->waiting.clear();
      keypad->message->set_text("");
      keypad->refresh();
    });
  }

  auto* buttons = d.column->add_child(Ui::centred_row(16));
  Button* back = buttons->add_child(named_button("למחוק סמל", 32, "JoinBack"));
  keypad->go = buttons->add_child(named_button("לחפש", 40, "JoinGo"));
  back->pressed.connect(*overlay, [keypad] {
    if (keypad->chosen.empty()) return;
    keypad->chosen.pop_back();
    if (!keypad->waiting.empty()) {
      keypad->waiting.clear();
      keypad->message->set_text("");
    }
    keypad->refresh();
  });
  keypad->go->pressed.connect(*overlay, [this, keypad] {
    if (keypad->chosen.size() != CodeSymbols::LEN) return;
    const std::string code = CodeSymbols::to_code(keypad->chosen);
    Hub* hub = this->hub();
    if (!hub || !hub->group_find(code)) {
      keypad->message->set_text(std::string(social::NO_CONNECTION));
      keypad->refresh();
      return;
    }
    keypad->waiting = code;
    keypad->message->set_text(std::string(SEARCHING));
    keypad->refresh();
  });
  keypad->refresh();

  Hub* hub = this->hub();
  if (!hub) return;
  hub->group_found.connect(*overlay, [this, keypad](const qv::Json& results, const std::string& query) {
    // Only the answer to the last code sent counts; an earlier search's answer is stale.
    if (keypad->waiting.empty() || query != keypad->waiting) return;
    keypad->waiting.clear();
    const qv::Json first = results.is_array() && !results.empty() ? results.front() : qv::Json();
    if (!first.is_object()) {
      keypad->message->set_text(std::string(NOT_FOUND));
      keypad->refresh();
      return;
    }
    _group_result(hub_field_text(first, "r"), hub_int(hub_field(first, "kind"), 0));
  });
  hub->social_error.connect(*overlay, [keypad](const std::string& code) {
    keypad->waiting.clear();
    keypad->message->set_text(std::string(code == "rate" ? TOO_MANY_SEARCHES : social::SOMETHING_FAILED));
    keypad->refresh();
  });
}

void Friends::_group_result(const std::string& ref, int kind) {
  const Dialog d = _dialog("נמצאה קבוצה");
  if (!d.column) return;
  auto row = _row(ref, std::string(social::group_kind_word(kind)), "לבקש להצטרף",
                  [this, ref] { _pick_phrase(ref, "", true); });
  row->set_name("GroupResult");
  d.column->add_child(std::move(row));
}

void Friends::_open_group(const qv::Json& group) {
  const std::string code = hub_field_text(group, "code");
  const Session* session = this->session();
  const bool admin = session && !session->pid().empty() && hub_field_text(group, "admin") == session->pid();
  const Dialog d = _dialog(std::string(social::group_kind_word(hub_int(hub_field(group, "kind"), 0))));
  if (!d.column) return;
  qv::ui::Control* overlay = d.overlay;
  Hub* hub = this->hub();

  const auto [shown, acts] = halves(*this, *d.column);
  auto* members = shown->add_child(std::make_unique<qv::ui::FlowContainer>("Members"));
  members->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  members->set_alignment(qv::ui::BoxAlignment::Center);
  members->set_h_separation(8);
  members->set_v_separation(8);
  if (hub && hub->members().is_array()) {
    for (const qv::Json& member : hub->members())
      if (member.is_object() && hub_has_text(hub_field(member, "gs"), code))
        members->add_child(AvatarDot::make(hub_field_text(member, "id"), MEMBER_DOT_PX));
  }

  const std::string jcode = hub_field_text(group, "jcode");
  if (!jcode.empty()) {
    shown->add_child(Ui::label("קוד ההצטרפות", 26, NOTE_COLOR));
    // A join code is LEN symbols; a longer one from the server is cut to them.
    std::vector<int> indexes = CodeSymbols::from_code(jcode);
    if (indexes.size() > CodeSymbols::LEN) indexes.resize(CodeSymbols::LEN);
    auto symbols = CodeSymbols::row(CodeSymbols::to_code(indexes), JOIN_CODE_PX);
    symbols->set_name("JoinCode");
    shown->add_child(std::move(symbols));
  }

  acts->add_child(Ui::label("שם פרטי (רק אני רואה)", 26, palette::TITLE_GOLD));
  auto* field = acts->add_child(Ui::line_edit("שם פרטי"));
  field->set_name("PrivateName");
  field->set_max_length(PRIVATE_NAME_MAX);
  field->set_h_size_flags(SizeFlags::ShrinkCenter);
  if (hub) {
    const qv::Json& names = hub_field(hub_field(hub->friends_info(), "pn"), "g");
    field->set_text(hub_field_text(names, code.c_str()));
  }

  const bool pinned = _pinned("g", code);
  auto* row = acts->add_child(Ui::centred_row(14));
  Button* save = row->add_child(named_button("לשמור", 36, "SaveName"));
  Button* pin = row->add_child(named_button(pinned ? "לא נעוץ" : "לנעוץ", 36, "PinBtn"));

  // Side by side where they fit, so that the page needs no scrolling on a phone held sideways.
  auto* actions = acts->add_child(std::make_unique<qv::ui::FlowContainer>("Actions"));
  actions->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  actions->set_alignment(qv::ui::BoxAlignment::Center);
  actions->set_h_separation(14);
  actions->set_v_separation(12);
  auto* add = actions->add_child(named_button("להוסיף חבר לקבוצה", 30, "AddFriendToGroup"));
  add->set_disabled(!hub || hub->friends().empty());
  add->pressed.connect(*overlay, [this, code] { _pick_friend_for(code); });
  auto* leave = actions->add_child(admin ? named_button("למחוק את הקבוצה", 30, "DeleteGroup")
                                         : named_button("לצאת מהקבוצה", 30, "LeaveGroup"));
  leave->pressed.connect(*overlay, [this, code, admin] { _confirm_leave(code, admin); });

  Label* message = add_message(*acts, "PageMsg", NOTICE_FONT_SIZE);
  const auto send = [this, code, field, message](bool pin_state) {
    Hub* hub = this->hub();
    if (!hub || !hub->set_private(PrivateKind::Group, code, trimmed(field->text()), pin_state)) {
      say(*message, social::NO_CONNECTION);
      return;
    }
    _close_overlay();
  };
  save->pressed.connect(*overlay, [send, pinned] { send(pinned); });
  pin->pressed.connect(*overlay, [send, pinned] { send(!pinned); });
}

void Friends::_confirm_leave(const std::string& code, bool admin) {
  const Dialog d = _dialog(admin ? "למחוק את הקבוצה?" : "לצאת מהקבוצה?");
  if (!d.column) return;
  d.column->add_child(Ui::wrapped_label(admin ? "הקבוצה תימחק לכולם" : "אפשר להצטרף שוב עם קוד", 32));
  const Answers answers = add_confirm_answers(*d.column);
  Label* message = add_message(*d.column, "ConfirmMsg", NOTICE_FONT_SIZE);
  answers.yes->pressed.connect(*d.overlay, [this, code, admin, message] {
    Hub* hub = this->hub();
    const bool sent = hub && (admin ? hub->group_delete(code) : hub->group_leave(code));
    if (!sent) {
      say(*message, social::NO_CONNECTION);
      return;
    }
    _close_overlay();
  });
  answers.no->pressed.connect(*d.overlay, [this] { _close_overlay(); });
}

void Friends::_open_group_request(const std::string& code, const std::string& id, int s) {
  const Dialog d = _dialog("בקשה להצטרף לקבוצה");
  if (!d.column) return;
  add_dot(*d.column, id, REQUEST_DOT_PX);
  d.column->add_child(Ui::label(_name_of(id, PLAYER), 52));
  const std::string_view phrase = social::intro_or(s, "");
  if (!phrase.empty()) d.column->add_child(Ui::wrapped_label(std::string(phrase), 34, palette::MINT));
  const Answers answers = add_request_answers(*d.column);
  Label* message = add_message(*d.column, "RequestMsg", NOTICE_FONT_SIZE);
  const auto answer = [this, code, id, message](Answer choice) {
    Hub* hub = this->hub();
    if (!hub || !hub->group_answer(code, id, choice)) {
      say(*message, social::NO_CONNECTION);
      return;
    }
    if (choice == Answer::Yes) Sfx::say("chime");
    _close_overlay();
  };
  answers.yes->pressed.connect(*d.overlay, [answer] { answer(Answer::Yes); });
  answers.no->pressed.connect(*d.overlay, [answer] { answer(Answer::No); });
}

void Friends::_pick_friend_for(const std::string& code) {
  const Dialog d = _dialog("את מי להוסיף?");
  if (!d.column) return;
  qv::ui::Control* overlay = d.overlay;
  // The rows come before their message line, which they write to once it exists.
  auto line = std::make_shared<Label*>(nullptr);
  if (Hub* hub = this->hub()) {
    for (const qv::Json& member : hub->friends()) {
      if (hub_flag(hub_field(member, "blk"))) continue;
      const std::string id = hub_field_text(member, "id");
      if (id.empty()) continue;
      auto row = _row(id, _name_of(id, FRIEND), "", [this, overlay, line, code, id] {
        invite_into_group(*this, *overlay, code, id, **line);
      });
      row->set_name(NodeNames::make("PickFriend_", id));
      d.column->add_child(std::move(row));
    }
  }
  *line = d.column->add_child(Ui::wrapped_label("", 28, palette::MESSAGE_PINK));
  (*line)->set_name("FriendMsg");
}

void Friends::_pick_group_for(const std::string& id) {
  const Dialog d = _dialog("לאיזו קבוצה?");
  if (!d.column) return;
  qv::ui::Control* overlay = d.overlay;
  auto line = std::make_shared<Label*>(nullptr);
  Hub* hub = this->hub();
  if (hub && hub->groups().is_array()) {
    for (const qv::Json& group : hub->groups()) {
      if (!group.is_object()) continue;
      const std::string code = hub_field_text(group, "code");
      if (code.empty()) continue;
      auto row = _row(code, _group_title(group), "", [this, overlay, line, code, id] {
        invite_into_group(*this, *overlay, code, id, **line);
      });
      row->set_name(NodeNames::make("PickGroup_", code));
      d.column->add_child(std::move(row));
    }
  }
  *line = d.column->add_child(Ui::wrapped_label("", 28, palette::MESSAGE_PINK));
  (*line)->set_name("GroupMsg");
}

}  // namespace qavrin

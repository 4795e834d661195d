/*
 * Builds a menu of five pages by clearing one frame body and refilling it from the current state,
 * so each change of page, account, balance or column count ends in a call to paint(). Presses
 * either move between pages through go(), emit a signal for the owner, or start one of two
 * coroutines, the account switch and the code request, which share _busy. The code request
 * remembers a session counter before it waits and compares it afterwards, so a late reply can't
 * show under another account. A code lives in _code with a deadline on the tree's real time, and
 * process() counts it down while the code page is up.
 */
#include "shell/usermenu/user_menu.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/os/clipboard.h"
#include "engine/render/canvas.h"
#include "engine/ui/button.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "kit/icons.h"
#include "kit/page/glyphs.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/hub.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/session_replies.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::SizeFlags;

constexpr float HEADER_SEPARATION = 18;
constexpr float CHIP_SEPARATION = 10;
constexpr float COIN_SIDE = 46;
// The coin is drawn at the middle of its square, so this radius leaves 2 units free on each side:
// 46 / 2 - 21.
constexpr float COIN_RADIUS = 21;
constexpr Color SOFT_WHITE{1, 1, 1, 0.8f};

constexpr float USERS_SEPARATION = 10;
constexpr float USER_TILES_SEPARATION = 12;
constexpr Vec2 EDIT_MIN_SIZE{200, 60};

constexpr float TILES_SEPARATION = 14;
constexpr float ROW_SEPARATION = 18;
constexpr Vec2 ACCOUNT_BUTTON_MIN_SIZE{300, 76};

constexpr float PROFILE_SEPARATION = 14;
constexpr Vec2 PROFILE_MIN_SIZE{420, 76};

constexpr Vec2 CODE_BUTTON_MIN_SIZE{260, 76};

constexpr float ANSWERS_SEPARATION = 30;

// Indexed by the value of Page, as PAGE_TITLES is, so both must keep the order of that enum and
// grow with it. "code" is at index 2, which is Page::Code.
constexpr std::string_view PAGE_NAMES[] = {"main", "profile", "code", "ask_logout", "ask_forget"};
constexpr std::string_view PAGE_TITLES[] = {UserMenu::TITLE, "הפרופיל שלי", "קוד למכשיר אחר", "להתנתק?",
                                            "להסיר את המשתמש?"};

// A reply that isn't an object, or has no kind, gives "", which matches none of the kinds tested
// by the callers and so ends in their no-connection message.
std::string kind_of(const qv::Json& result) {
  return result.is_object() ? reply_text(result, "kind").value_or("") : "";
}

// The parent owns the button; the returned pointer is for connecting the press, which each caller
// does at once.
qv::ui::Button* add_button(qv::ui::Control* parent, std::string word, const char* name, int font_size,
                           Vec2 min_size) {
  auto* button = parent->add_child(Ui::button(std::move(word), font_size));
  button->set_name(name);
  button->set_custom_minimum_size(min_size);
  button->set_h_size_flags(SizeFlags::ShrinkCenter);
  return button;
}

// A saved account's name as its tile and the remove question show it.
std::string account_name(const SavedAccount& account) {
  const std::string name = social::plain_name(account.name);
  return name.empty() ? "משתמש" : name;
}

// The mark beside a saved account's person: a tick for the current one, a cross for one that edit mode may
// remove.
Vec2 mark_centre(Vec2 c, float r) {
  // Scales with the icon, so the mark keeps its place at any tile size: for a centre of (85, 70)
  // and r = 40 it is (135, 34).
  return {c.x + 1.25f * r, c.y - 0.9f * r};
}

}  // namespace

UserMenu::UserMenu() : qv::ui::Control("UserMenu") {}

UserMenu::~UserMenu() = default;

// Only stores the two. Their signals are connected in ready(), so a session or hub set after that
// would be read by paint() but its changes would not be heard.
void UserMenu::set_services(const Services& services) {
  _session = services.session;
  _hub = services.hub;
}

Session* UserMenu::session() const {
  return _session.get();
}

Hub* UserMenu::hub() const {
  return _hub.get();
}

void UserMenu::ready() {
  set_name("UserMenu");
  // Until the frame is built, its body is null and paint() returns at once, so the build comes
  // before any signal is connected.
  _frame = Frame::build(*this, std::string(TITLE), Frame::CLOSE_WORD);
  _frame.close->pressed.connect(*this, [this] { _on_close(); });
  if (Session* session = _session.get()) session->changed.connect(*this, [this] { _on_session_changed(); });
  if (Hub* hub = _hub.get()) {
    hub->wallet_changed.connect(*this, [this](int, bool) {
      // Only these two pages have the header with the balance. Leaving the others alone spares
      // them a rebuild that would change nothing.
      if (_page == Page::Main || _page == Page::Profile) paint();
    });
  }
  // A turn of the device changes the tiles' columns.
  resized.connect(*this, [this] {
    // paint() stores the column count it used, so a resize that keeps the same count costs no
    // rebuild.
    if (Frame::columns(*this) != _columns) paint();
  });
  paint();
}

// Outside a tree the time is 0, the same value as a cleared deadline, so the "deadline <= now"
// tests then count a cleared code as expired.
double UserMenu::_now_s() const {
  const qv::SceneTree* t = tree();
  return t ? t->real_time() : 0.0;
}

// ---- pages

void UserMenu::go(Page page) {
  _page = page;
  _message.clear();
  paint();
  // Comes after paint() because the request writes its waiting text into the labels that paint()
  // has just made. While a switch or another request runs, _request_code() returns at once and the
  // page stays without a new code.
  if (page == Page::Code && (_code.empty() || _deadline_s <= _now_s())) _request_code();
}

bool UserMenu::go(std::string_view page_name) {
  for (std::size_t i = 0; i < std::size(PAGE_NAMES); ++i) {
    if (PAGE_NAMES[i] != page_name) continue;
    go(static_cast<Page>(i));
    return true;
  }
  return false;
}

std::string_view UserMenu::page_name() const {
  return PAGE_NAMES[static_cast<std::size_t>(_page)];
}

// Back leads to the main page from everywhere, also from the code page that was opened through the
// profile.
void UserMenu::_on_close() {
  if (_page == Page::Main) {
    closed.emit();
  } else {
    go(Page::Main);
  }
}

// The page, the edit mode, _message and _busy stay as they are. A running coroutine clears _busy
// itself when its reply arrives, so resetting it here would let a second one start beside it.
void UserMenu::_on_session_changed() {
  // Whatever the menu held for the previous child goes, and a reply asked for by it is dropped on arrival.
  ++_session_gen;
  _clear_code();
  paint();
}

void UserMenu::_clear_code() {
  _code.clear();
  _deadline_s = 0;
  _code_message.clear();
}

// Also used in the first account tile and in the sign-out question, so the three places show the
// same name.
std::string UserMenu::display_name() const {
  const Session* session = _session.get();
  if (!session || !session->logged_in()) return "בלי חשבון";
  const std::string name = social::plain_name(session->player_name());
  return name.empty() ? "מחובר" : name;
}

bool UserMenu::showable_code(std::string_view code) {
  // Bytes of a multi-byte character fail whether char is signed or not: they are either below ' '
  // or above '~'. A blank inside the code is accepted.
  return !code.empty() && code.size() <= MAX_CODE &&
         std::ranges::all_of(code, [](char c) { return c >= ' ' && c <= '~'; });
}

std::string UserMenu::grouped(std::string_view code) {
  std::string shown;
  // One blank per full group is enough room: 10 characters reserve 10 + 10 / 4 = 12, just the
  // length of "ABCD EFGH IJ".
  shown.reserve(code.size() + code.size() / CODE_GROUP);
  for (std::size_t i = 0; i < code.size(); ++i) {
    // The blank goes before a character, never after the last one, so "ABCDEFGH" becomes "ABCD
    // EFGH" with nothing trailing.
    if (i > 0 && i % CODE_GROUP == 0) shown += ' ';
    shown += code[i];
  }
  return shown;
}

// ---- painting

void UserMenu::paint() {
  if (!_frame.body) return;
  // The page may be painted from the press of one of its own buttons.
  _frame.body->queue_free_children();
  // These labels are among the children just queued to go. Null tells _show_code() and
  // _tick_code() that there is nothing to write to, until _paint_code() makes new ones.
  _code_text = nullptr;
  _code_left = nullptr;
  // The next countdown label starts empty, which is what -1 means. With the old number kept,
  // _tick_code() could take the new label for up to date and leave it blank.
  _shown_left_s = -1;
  _columns = Frame::columns(*this);
  _frame.title->set_text(std::string(PAGE_TITLES[static_cast<std::size_t>(_page)]));
  _frame.close->set_text(_page == Page::Main ? Frame::CLOSE_WORD : "חזרה");
  switch (_page) {
    case Page::Main:
      _paint_main();
      break;
    case Page::Profile:
      _paint_profile();
      break;
    case Page::Code:
      _paint_code();
      break;
    case Page::AskLogout:
    case Page::AskForget:
      _paint_question();
      break;
  }
}

void UserMenu::_paint_header() {
  auto* header = _frame.body->add_child(Ui::centred_row(HEADER_SEPARATION, "Header"));

  auto* avatar = header->add_child(std::make_unique<qv::ui::Control>("Avatar"));
  avatar->set_custom_minimum_size({AVATAR_SIZE, AVATAR_SIZE});
  avatar->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  avatar->set_v_size_flags(SizeFlags::ShrinkCenter);
  avatar->on_draw = [](Canvas& ci) {
    constexpr float R = AVATAR_SIZE / 2;
    // With an avatar of 120, R is 60 and the ring runs from 55 to 59, which leaves a rim of the
    // violet disc 1 unit wide outside it.
    constexpr float RING_R = R - 3;
    constexpr float RING_HALF_WIDTH = 2;
    constexpr Vec2 C{R, R};
    ci.draw_circle(C, R, palette::FOCUS_VIOLET);
    ci.draw_ring(C, RING_R - RING_HALF_WIDTH, RING_R + RING_HALF_WIDTH, palette::WHITE);
    Icons::person(ci, C, 0.34f * AVATAR_SIZE, palette::TITLE_GOLD);
  };

  auto* column = header->add_child(std::make_unique<qv::ui::VBox>("Who"));
  column->set_v_size_flags(SizeFlags::ShrinkCenter);
  column->add_child(Ui::label(display_name(), text_size::user_menu::NAME))->set_name("UserName");
  const Session* session = _session.get();
  if (!session || !session->logged_in()) return;

  auto* chip = column->add_child(Ui::centred_row(CHIP_SEPARATION, "LumiChip"));
  auto* coin = chip->add_child(std::make_unique<qv::ui::Control>("Coin"));
  coin->set_custom_minimum_size({COIN_SIDE, COIN_SIDE});
  coin->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  coin->set_v_size_flags(SizeFlags::ShrinkCenter);
  coin->on_draw = [](Canvas& ci) { Icons::coin(ci, {COIN_SIDE / 2, COIN_SIDE / 2}, COIN_RADIUS); };
  const Hub* hub = _hub.get();
  // A negative balance means that none is known yet. It shows as "?", as a missing hub does, so
  // that it isn't taken for a real 0.
  const std::string count = hub && hub->lumi() >= 0 ? std::to_string(hub->lumi()) : "?";
  chip->add_child(Ui::label(count, text_size::user_menu::LUMI, palette::TITLE_GOLD))->set_name("LumiCount");
  chip->add_child(Ui::label("לומי", text_size::user_menu::LUMI_WORD, SOFT_WHITE))->set_name("LumiWord");
}

void UserMenu::_paint_main() {
  _paint_header();
  const Session* session = _session.get();
  const bool signed_in = session && session->logged_in();
  if (signed_in) {
    _frame.body->add_child(Ui::label("מי משחק?", text_size::BODY, palette::LILAC))->set_name("Heading");
    _paint_users();
  }

  auto* tiles = _frame.body->add_child(std::make_unique<qv::ui::GridContainer>(_columns, "Tiles"));
  tiles->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  tiles->set_h_separation(TILES_SEPARATION);
  tiles->set_v_separation(TILES_SEPARATION);
  tiles->set_h_size_flags(SizeFlags::ShrinkCenter);
  const auto add_tile = [&](const char* name, std::string word, Tile::Painter painter, auto action) {
    auto* tile = tiles->add_child(Tile::make(std::move(word), std::move(painter)));
    tile->set_name(name);
    tile->pressed.connect(*this, action);
  };
  add_tile(
      "Tile_profile", "פרופיל", [](Canvas& ci, Vec2 c, float r) { Icons::person(ci, c, r, palette::INK); },
      [this] {
        // The session is looked up at the press and not captured when painting, so the choice
        // follows the state at that moment.
        const Session* s = _session.get();
        if (s && s->logged_in()) {
          go(Page::Profile);
        } else {
          add_user.emit();
        }
      });
  add_tile(
      "Tile_friends", "חברים", [](Canvas& ci, Vec2 c, float r) { Glyphs::friends(ci, c, r, palette::INK); },
      [this] { open_friends.emit(); });
  add_tile(
      "Tile_settings", "הגדרות",
      [](Canvas& ci, Vec2 c, float r) { Glyphs::gear(ci, c, r, palette::INK, palette::BUTTON_PINK); },
      [this] { open_settings.emit(); });
  add_tile(
      "Tile_parents", "הורים", [](Canvas& ci, Vec2 c, float r) { Glyphs::parents(ci, c, r, palette::INK); },
      [this] { open_parent.emit(); });

  auto* row = _frame.body->add_child(Ui::centred_row(ROW_SEPARATION, "Account"));
  if (signed_in) {
    add_button(row, "התנתקות", "Logout", text_size::user_menu::ACCOUNT_BUTTON, ACCOUNT_BUTTON_MIN_SIZE)
        ->pressed.connect(*this, [this] { go(Page::AskLogout); });
  } else {
    add_button(row, "כניסה", "Login", text_size::user_menu::LOGIN, ACCOUNT_BUTTON_MIN_SIZE)
        ->pressed.connect(*this, [this] { add_user.emit(); });
  }
}

// Called only from the signed-in branch of _paint_main(), and it relies on that: the session is
// used here without a null test.
void UserMenu::_paint_users() {
  const Session* session = _session.get();
  auto* users = _frame.body->add_child(std::make_unique<qv::ui::VBox>("Users"));
  users->set_separation(USERS_SEPARATION);
  users->set_h_size_flags(SizeFlags::Fill);

  auto* row = users->add_child(std::make_unique<qv::ui::FlowContainer>("UserTiles"));
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  row->set_h_separation(USER_TILES_SEPARATION);
  row->set_v_separation(USER_TILES_SEPARATION);
  row->set_h_size_flags(SizeFlags::Fill);

  auto me = Tile::make(
      display_name() + " (אני)",
      [](Canvas& ci, Vec2 c, float r) {
        Icons::person(ci, c, r, palette::INK);
        Icons::check(ci, mark_centre(c, r), 0.55f * r, palette::TICK_GREEN);
      },
      USER_TILE_SIZE, text_size::user_menu::USER_TILE);
  me->set_name("User_me");
  // The current account stands first and can't be pressed, so it can be neither switched to nor
  // picked for removal.
  me->set_disabled(true);
  row->add_child(std::move(me));

  const std::vector<SavedAccount> others = session->others();
  for (const SavedAccount& account : others) {
    // Copied into the painter, which runs later on each draw. A tile thus keeps the look it was
    // built with, and turning edit mode on or off has to repaint.
    const bool editing = _edit_mode;
    auto tile = Tile::make(
        account_name(account),
        [editing](Canvas& ci, Vec2 c, float r) {
          Icons::person(ci, c, r, palette::INK);
          if (editing) Icons::close(ci, mark_centre(c, r), 0.5f * r, palette::CROSS_RED);
        },
        USER_TILE_SIZE, text_size::user_menu::USER_TILE);
    tile->set_name(NodeNames::make("User_", account.pid));
    // The pid is captured by value because the list of accounts is gone by the time of a press.
    tile->pressed.connect(*this, [this, pid = account.pid] { _pick(pid); });
    row->add_child(std::move(tile));
  }
  // Edit mode leaves out the add tile, so the tiles that can be pressed then are the ones for
  // removal.
  if (!_edit_mode) {
    auto add = Tile::make(
        "הוספה", [](Canvas& ci, Vec2 c, float r) { Icons::plus(ci, c, r, palette::INK); }, USER_TILE_SIZE,
        text_size::user_menu::USER_TILE);
    add->set_name("User_add");
    add->pressed.connect(*this, [this] { add_user.emit(); });
    row->add_child(std::move(add));
  }

  // Without other accounts there is nothing to edit and the button is left out. Confirming a
  // removal therefore also ends edit mode, or removing the last one would leave no button to end
  // it.
  if (!others.empty()) {
    add_button(users, _edit_mode ? "סיום" : "עריכה", "EditUsers", text_size::user_menu::EDIT, EDIT_MIN_SIZE)
        ->pressed.connect(*this, [this] {
          _edit_mode = !_edit_mode;
          paint();
        });
  }
  // The one place that shows _message, so it is seen only on the main page of a signed-in child.
  if (!_message.empty())
    users->add_child(Ui::wrapped_label(_message, text_size::MESSAGE, palette::MESSAGE_PINK, 0.0f))
        ->set_name("Message");
}

void UserMenu::_paint_profile() {
  _paint_header();
  auto* column = _frame.body->add_child(std::make_unique<qv::ui::VBox>("ProfileButtons"));
  column->set_separation(PROFILE_SEPARATION);
  column->set_h_size_flags(SizeFlags::ShrinkCenter);
  add_button(column, "הדמות שלי", "OpenAvatar", text_size::user_menu::ACCOUNT_BUTTON, PROFILE_MIN_SIZE)
      ->pressed.connect(*this, [this] { open_avatar.emit(); });
  add_button(column, "קוד למכשיר אחר", "OpenCode", text_size::user_menu::ACCOUNT_BUTTON, PROFILE_MIN_SIZE)
      ->pressed.connect(*this, [this] { go(Page::Code); });
  add_button(column, "התנתקות", "Logout", text_size::user_menu::ACCOUNT_BUTTON, PROFILE_MIN_SIZE)
      ->pressed.connect(*this, [this] { go(Page::AskLogout); });
}

void UserMenu::_paint_code() {
  qv::ui::VBox* body = _frame.body;
  body->add_child(Ui::wrapped_label("מקלידים את הקוד במכשיר השני, במסך הכניסה: \"יש לי קוד\"",
                                    text_size::BODY, palette::WHITE, spacing::NOTE_WIDTH))
      ->set_name("Instruction");
  _code_text = body->add_child(Ui::label("", text_size::user_menu::CODE, palette::TITLE_GOLD));
  _code_text->set_name("CodeText");
  // A code reads left to right; a message in its place takes the direction of its own letters.
  _code_text->set_text_direction(qv::text::Direction::Auto);
  _code_left = body->add_child(Ui::label("", text_size::user_menu::CODE_LEFT, SOFT_WHITE));
  _code_left->set_name("CodeLeft");
  auto* row = body->add_child(Ui::centred_row(ROW_SEPARATION, "CodeButtons"));
  add_button(row, "קוד חדש", "NewCode", text_size::user_menu::CODE_BUTTON, CODE_BUTTON_MIN_SIZE)
      ->pressed.connect(*this, [this] { _request_code(); });
  add_button(row, "להעתיק", "CopyCode", text_size::user_menu::CODE_BUTTON, CODE_BUTTON_MIN_SIZE)
      ->pressed.connect(*this, [this] { _copy_code(); });
  // Fills both new labels from the state, so a repaint keeps a live code and its countdown.
  _show_code();
}

void UserMenu::_paint_question() {
  std::string question;
  if (_page == Page::AskLogout) {
    question = fmt::format("להתנתק מהחשבון של {}?", display_name());
  } else {
    std::string name = display_name();
    if (const Session* session = _session.get()) {
      // Only the pid is kept between the press and this page, so the name is looked up again on
      // each paint.
      for (const SavedAccount& account : session->saved())
        if (account.pid == _forget_pid) name = account_name(account);
    }
    question = fmt::format("להסיר את {} מהמכשיר?", name);
  }
  _frame.body
      ->add_child(Ui::wrapped_label(std::move(question), text_size::user_menu::QUESTION, palette::WHITE,
                                    spacing::NOTE_WIDTH))
      ->set_name("Question");

  auto* row = _frame.body->add_child(Ui::centred_row(ANSWERS_SEPARATION, "Answers"));
  auto yes = Tile::make(
      "כן", [](Canvas& ci, Vec2 c, float r) { Icons::check(ci, c, r, palette::TICK_GREEN); },
      ANSWER_TILE_SIZE, text_size::user_menu::ANSWER_TILE);
  yes->set_name("Yes");
  yes->pressed.connect(*this, [this] { _answer_yes(); });
  row->add_child(std::move(yes));
  auto no = Tile::make(
      "לא", [](Canvas& ci, Vec2 c, float r) { Icons::close(ci, c, r, palette::CROSS_RED); }, ANSWER_TILE_SIZE,
      text_size::user_menu::ANSWER_TILE);
  no->set_name("No");
  // Edit mode is left on, so after a "no" the crosses are still there and another account can be
  // picked.
  no->pressed.connect(*this, [this] { go(Page::Main); });
  row->add_child(std::move(no));
}

// ---- the saved accounts and the questions

qv::Task<> UserMenu::_pick(std::string pid) {
  // Looked at before _busy: the question about removal sends nothing, so it may open while a
  // request runs.
  if (_edit_mode) {
    _forget_pid = std::move(pid);
    go(Page::AskForget);
    co_return;
  }
  Session* session = _session.get();
  if (_busy || !session) co_return;
  _busy = true;
  _message = std::string(MSG_SWITCHING);
  // Shows the waiting line before the wait begins. A session change during the wait repaints but
  // doesn't touch _message.
  paint();
  const qv::Json result = co_await session->switch_to(std::move(pid));
  _busy = false;
  const std::string kind = kind_of(result);
  if (kind == "ok") {
    _message.clear();
  } else if (kind == "gone") {
    _message = std::string(MSG_GONE);
  } else {
    _message = std::string(MSG_NO_CONNECTION);
  }
  // Paints whichever page is open by now. If the child has moved on, the message set above isn't
  // seen, as the next go() clears it.
  paint();
}

void UserMenu::_answer_yes() {
  Session* session = _session.get();
  if (_page == Page::AskLogout) {
    if (session) session->logout();
  } else if (_page == Page::AskForget) {
    // The pid is cleared only after this call, and an empty one is never passed on.
    if (session && !_forget_pid.empty()) session->forget_user(_forget_pid);
    _edit_mode = false;
    _forget_pid.clear();
  }
  go(Page::Main);
}

// ---- the code for another device

qv::Task<> UserMenu::_request_code() {
  if (_busy) co_return;
  Session* session = _session.get();
  _busy = true;
  // Asking for a new code drops the one on show at once, so the page has the placeholder during
  // the wait and never an old code beside a new request.
  _clear_code();
  _show_code();
  // Say the counter is 3 here. If the account changes during the wait it is 4 at the reply, and
  // the two no longer match.
  const std::uint64_t asked_gen = _session_gen;
  // Stays as the result when there is no session, so that case takes the same path as a refused
  // request and asks the child to sign in.
  qv::Json result = session_result("auth");
  if (session) result = co_await session->typed_code();
  // Cleared before the stale reply is dropped below; otherwise that early return would block every
  // later switch and request.
  _busy = false;
  const std::string kind = kind_of(result);
  if (_session_gen != asked_gen) {
    // Asked for by the child before the change: nothing of it may show now. Only a refusal that signed the
    // device out says so, as it holds nothing of that child.
    const Session* now = _session.get();
    if (kind != "auth" || !now || now->logged_in()) {
      qv::log_info("usermenu", "תשובה לקוד של חשבון קודם נזרקה");
      co_return;
    }
  }
  const std::optional<std::string> code = kind == "ok" ? reply_text(result, "code") : std::nullopt;
  // An "ok" reply without a code that can be shown falls through to the last branch, as if the
  // connection had failed.
  if (code && showable_code(*code)) {
    _code = *code;
    // The ttl counts from the arrival of the reply: one that comes at 100 s with a ttl of 120
    // gives a deadline of 220.
    _deadline_s = _now_s() + reply_int(result, "ttl", DEFAULT_CODE_TTL_S);
  } else if (kind == "rate") {
    _code_message = std::string(MSG_RATE);
  } else if (kind == "auth" || kind == "adult") {
    _code_message = std::string(MSG_SIGN_IN);
  } else {
    _code_message = std::string(MSG_NO_CONNECTION);
  }
  if (!_code_message.empty()) qv::log_info("usermenu", "אין קוד למכשיר אחר: {}", kind);
  // The child may have left the page during the wait. The code is kept all the same, and coming
  // back before its deadline shows it without a new request.
  if (_page == Page::Code) _show_code();
}

std::string UserMenu::_code_shown() const {
  if (!_code.empty()) return grouped(_code);
  if (!_code_message.empty()) return _code_message;
  return std::string(NO_CODE);
}

void UserMenu::_show_code() {
  if (!_code_text) return;
  // The text is set before the tick, because a code that has already run out makes _tick_code()
  // put the expiry message in its place.
  _code_text->set_text(_code_shown());
  _tick_code();
}

void UserMenu::process(double) {
  _tick_code();
}

void UserMenu::_tick_code() {
  // The countdown rests on other pages, so an expired code can stay in _code until the page is
  // opened again; go() and _copy_code() therefore check the deadline themselves.
  if (_page != Page::Code || !_code_left) return;
  int left_s = -1;
  if (!_code.empty()) {
    // Whole seconds, cut toward zero: with a deadline of 220, at 218.5 it gives 1, and at 219.5 it
    // gives 0, which ends the code in its last second. The lower bound of -1 keeps a long-past
    // deadline within the range of int.
    left_s = static_cast<int>(std::max(-1.0, std::trunc(_deadline_s - _now_s())));
    if (left_s <= 0) {
      _code.clear();
      _deadline_s = 0;
      _code_message = std::string(MSG_EXPIRED);
      _code_text->set_text(_code_message);
      left_s = -1;
    }
  }
  // Runs on every frame, so the label is touched only when the number changes, about once a
  // second.
  if (left_s == _shown_left_s) return;
  _shown_left_s = left_s;
  _code_left->set_text(left_s < 0 ? std::string() : fmt::format("תקף עוד {} שניות", left_s));
}

void UserMenu::_copy_code() {
  if (_code.empty() || _deadline_s <= _now_s()) return;
  // Copies the code as the server sent it, without the blanks that grouped() adds for reading.
  qv::os::set_clipboard_text(_code);
}

}  // namespace qavrin

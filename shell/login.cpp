/*
 * Builds the sign-in screens as five pages under one control, with one page visible at a time, and
 * starts the session's requests from their buttons. Replies are told apart by their "kind" text; a
 * reply can finish the screen through the done signal, open the waiting page or put a message on
 * the current one. While a parents' approval is open, the per-frame step counts down its lifetime
 * and polls for the answer. One busy flag is shared by the requests so that they do not overlap.
 * Services belong in place before the node enters the tree, because the saved accounts are read
 * when the pages are built.
 */
#include "shell/login.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/core/utf8.h"
#include "engine/os/window_state.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/viewport.h"
#include "kit/icons.h"
#include "kit/page/frame.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/new_user.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/session_replies.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Vec2;
using qv::ui::SizeFlags;

constexpr Vec2 SAVED_TILE_SIZE{150, 140};
constexpr float SAVED_SEPARATION = 12;
constexpr float SIDES_SEPARATION = 60;

constexpr const char* REMEMBER_ON = "זוכרים אותי במכשיר";
constexpr const char* REMEMBER_OFF = "לא זוכרים אותי";

using qv::utf8::trimmed;

// A reply without a kind gives "", which matches no known case and so ends in the general failure
// text.
std::string kind_of(const qv::Json& result) {
  return reply_text(result, "kind").value_or("");
}

Remember remember_of(bool on) {
  return on ? Remember::Yes : Remember::No;
}

// The row runs right to left, so the first button added stands rightmost.
std::unique_ptr<qv::ui::HBox> button_row(const char* name) {
  auto row = std::make_unique<qv::ui::HBox>(name);
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  row->set_separation(Ui::SCREEN_SEPARATION);
  return row;
}

// Word wrap needs a width to wrap at, which the minimum size provides; the height of 0 leaves the
// label free to grow with its lines.
std::unique_ptr<qv::ui::Label> text_label(std::string text, qv::render::Color color = palette::WHITE,
                                          int size = text_size::BODY) {
  auto label = Ui::label(std::move(text), size, color);
  label->set_autowrap(qv::ui::Autowrap::Word);
  label->set_custom_minimum_size({spacing::TEXT_WIDTH, 0});
  return label;
}

qv::ui::Button* add_button(qv::ui::Control* parent, const char* word, const char* name,
                           int size = text_size::BUTTON) {
  auto* button = parent->add_child(Ui::button(word, size));
  button->set_name(name);
  button->set_h_size_flags(SizeFlags::ShrinkCenter);
  return button;
}

// The limit counts code points and not bytes, so a Hebrew letter, two bytes in UTF-8, uses up one.
qv::ui::LineEdit* add_field(qv::ui::Control* parent, const char* hint, const char* name, int max_code_points,
                            qv::ui::Secret secret = qv::ui::Secret::Off) {
  auto* field = parent->add_child(Ui::line_edit(hint, secret));
  field->set_name(name);
  field->set_max_length(max_code_points);
  field->set_h_size_flags(SizeFlags::ShrinkCenter);
  return field;
}

}  // namespace

Login::Login() : qv::ui::Control("Login") {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_theme(Ui::theme());
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

Login::~Login() = default;

void Login::set_services(const Services& services) {
  _services = services;
}

Session* Login::session() const {
  return _services.session.get();
}

// Null while no new-user screen is open.
NewUser* Login::new_user() const {
  return _new_user.get();
}

// An unknown kind, the empty one included, gets the general text of the last line, so a new server
// answer still shows something.
std::string_view Login::failure_text(std::string_view kind) {
  if (kind == "wrong") return "השם או הסיסמה לא נכונים";
  if (kind == "locked") return "ננעל לכמה דקות. אפשר לנסות שוב אחר כך";
  if (kind == "rate") return "יותר מדי ניסיונות. מנסים שוב עוד רגע";
  if (kind == "bad") return "צריך לכתוב שם וסיסמה";
  if (kind == "adult") return "מבוגרים נכנסים מהדפדפן";
  if (kind == "net") return MSG_NO_INTERNET;
  if (kind == "off") return "הכניסה סגורה כרגע";
  if (kind == "denied" || kind == "expired") return MSG_CLOSED;
  return "משהו לא עבד. מנסים שוב";
}

// ---- building

void Login::ready() {
  _build();
}

// Pages start hidden and _show() reveals one. The tree owns the page; the returned pointers only
// refer into it. The title joins the parts that are hidden while the keyboard is up.
Login::PageParts Login::_make_page(const char* name, std::string title) {
  auto [root, column] = Ui::screen();
  root->set_name(name);
  PageParts parts;
  parts.column = column;
  parts.title =
      column->add_child(Ui::label(std::move(title), text_size::sign_in::TITLE, palette::TITLE_GOLD));
  parts.title->set_name("Title");
  parts.root = add_child(std::move(root));
  parts.root->hide();
  _hidden_by_keyboard.push_back(parts.title);
  return parts;
}

void Login::_build() {
  _build_form();
  _build_waiting();
  _build_site_code();
  _build_forgot();
  _build_new_user_page();
  // Connected only after the form is built, because _fit_orientation() uses _form_sides. The
  // direct call after it sets the columns without waiting for a first resize.
  resized.connect(*this, [this] { _fit_orientation(); });
  _fit_orientation();
  _show(Page::Form);
}

void Login::_build_form() {
  _form = _make_page("Form", "כניסה");
  // Portrait: one column. Landscape: the title and the saved accounts at the right of the fields, so that the
  // form fits 720 design pixels of height.
  _form_sides = _form.column->add_child(std::make_unique<qv::ui::GridContainer>(1, "Sides"));
  _form_sides->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _form_sides->set_h_separation(SIDES_SEPARATION);
  _form_sides->set_v_separation(Ui::SCREEN_SEPARATION);
  auto* head = _form_sides->add_child(std::make_unique<qv::ui::VBox>("Head"));
  head->set_separation(Ui::SCREEN_SEPARATION);
  head->set_alignment(qv::ui::BoxAlignment::Center);
  head->set_v_size_flags(SizeFlags::ShrinkCenter);
  // Moves the title from the page's column into the head, so that it can stand beside the fields.
  // It stays the same node, so the pointers in _form and _hidden_by_keyboard still refer to it.
  head->add_child_node(_form.column->remove_child(_form.title));

  _saved = head->add_child(std::make_unique<qv::ui::VBox>("SavedUsers"));
  _saved->set_separation(SAVED_SEPARATION);
  _saved->add_child(Ui::label("מי משחק?", text_size::BODY));
  _saved_row = _saved->add_child(std::make_unique<qv::ui::FlowContainer>("Row"));
  _saved_row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  _saved_row->set_alignment(qv::ui::BoxAlignment::Center);
  _saved_row->set_h_separation(SAVED_SEPARATION);
  _saved_row->set_v_separation(SAVED_SEPARATION);
  _saved_row->set_custom_minimum_size({spacing::TEXT_WIDTH, 0});
  _hidden_by_keyboard.push_back(_saved);
  _rebuild_saved();

  auto* fields = _form_sides->add_child(std::make_unique<qv::ui::VBox>("Fields"));
  fields->set_separation(Ui::SCREEN_SEPARATION);
  fields->set_alignment(qv::ui::BoxAlignment::Center);
  _name_edit = add_field(fields, "השם שלי", "NameEdit", MAX_NAME);
  _password_edit = add_field(fields, "הסיסמה שלי", "PasswordEdit", MAX_PASSWORD, qv::ui::Secret::On);
  // Submitting the password field does the same as the sign-in button; the busy flag absorbs a
  // double trigger.
  _password_edit->text_submitted.connect(*this, [this](const std::string&) { _sign_in(); });

  _remember = add_button(fields, REMEMBER_ON, "Remember", text_size::SMALL_BUTTON);
  // Only flips the flag and the wording. Requests read the flag when they start, so a change
  // during one affects the next.
  _remember->pressed.connect(*this, [this] {
    _remember_on = !_remember_on;
    _remember->set_text(_remember_on ? REMEMBER_ON : REMEMBER_OFF);
  });
  _hidden_by_keyboard.push_back(_remember);

  _form_msg = fields->add_child(text_label("", palette::MESSAGE_PINK, text_size::MESSAGE));
  _form_msg->set_name("Message");

  auto* row = fields->add_child(button_row("Buttons"));
  _sign_in_btn = add_button(row, "כניסה", "SignIn");
  _sign_in_btn->pressed.connect(*this, [this] { _sign_in(); });
  add_button(row, "חזרה", "Back")->pressed.connect(*this, [this] { done.emit(false); });

  _have_site_code = add_button(fields, "יש לי קוד מהאתר", "HaveSiteCode", text_size::SMALL_BUTTON);
  _have_site_code->pressed.connect(*this, [this] { _show(Page::SiteCode); });
  _hidden_by_keyboard.push_back(_have_site_code);

  auto* extra = fields->add_child(button_row("More"));
  add_button(extra, "שכחתי", "Forgot", text_size::SMALL_BUTTON)->pressed.connect(*this, [this] {
    _show(Page::Forgot);
  });
  add_button(extra, "משתמש חדש", "NewUser", text_size::SMALL_BUTTON)->pressed.connect(*this, [this] {
    // Asked again at each opening of the page, since the guest may have become old enough after
    // the pages were built.
    Session* session = _services.session.get();
    _open_here->set_visible(session && session->guest_old_enough());
    _show(Page::NewUser);
  });
  _extra_row = extra;
  _hidden_by_keyboard.push_back(_extra_row);
}

void Login::_build_waiting() {
  _waiting = _make_page("Waiting", "ביקשנו מההורים לאשר");
  _wait_msg = _waiting.column->add_child(text_label(""));
  _wait_msg->set_name("Message");
  _parents_code_edit = add_field(_waiting.column, "הקוד מההורים", "ParentsCode", PARENTS_CODE_LENGTH);
  auto* row = _waiting.column->add_child(button_row("Buttons"));
  add_button(row, "אישור הקוד", "SubmitCode")->pressed.connect(*this, [this] { _submit_parents_code(); });
  add_button(row, "חזרה", "Back")->pressed.connect(*this, [this] {
    // _show() does not touch the polling, so leaving the page has to end it here.
    _stop_polling();
    _show(Page::Form);
  });
}

void Login::_build_site_code() {
  _site = _make_page("SiteCode", "הקוד מהאתר");
  _site_hint = _site.column->add_child(text_label("מבקשים קוד באתר ומקלידים אותו כאן"));
  _site_hint->set_name("Hint");
  _hidden_by_keyboard.push_back(_site_hint);
  _site_code_edit = add_field(_site.column, "הקוד", "CodeEdit", MAX_SITE_CODE);
  _site_msg = _site.column->add_child(text_label("", palette::MESSAGE_PINK, text_size::MESSAGE));
  _site_msg->set_name("Message");
  auto* row = _site.column->add_child(button_row("Buttons"));
  add_button(row, "כניסה בקוד", "RedeemCode")->pressed.connect(*this, [this] { _redeem(); });
  add_button(row, "חזרה", "Back")->pressed.connect(*this, [this] { _show(Page::Form); });
}

void Login::_build_forgot() {
  _forgot = _make_page("Forgot", "שכחתי את הסיסמה");
  _forgot.column->add_child(text_label("ההורים יכולים לקבוע סיסמה חדשה בדף ההורים"))->set_name("Text");
  auto* row = _forgot.column->add_child(button_row("Buttons"));
  add_button(row, "הורים", "ForgotParents")->pressed.connect(*this, [this] { open_parent.emit(); });
  add_button(row, "חזרה", "Back")->pressed.connect(*this, [this] { _show(Page::Form); });
}

void Login::_build_new_user_page() {
  _new = _make_page("NewUserPage", "משתמש חדש");
  _new.column
      ->add_child(text_label("פותחים משתמש באתר, בוחרים שם וסיסמה, ואחר כך מקלידים כאן את הקוד שמקבלים"))
      ->set_name("NewUserText");
  _open_here = add_button(_new.column, "לפתוח משתמש כאן", "OpenHere");
  _open_here->pressed.connect(*this, [this] { _open_new_user(); });
  // The starting state; without a session the button stays hidden. The form's new-user button sets
  // it afresh.
  Session* session = _services.session.get();
  _open_here->set_visible(session && session->guest_old_enough());
  add_button(_new.column, "לפתוח באתר", "OpenSite")->pressed.connect(*this, [this] { open_site.emit(); });
  add_button(_new.column, "יש לי קוד", "HaveCode")->pressed.connect(*this, [this] { _show(Page::SiteCode); });
  add_button(_new.column, "חזרה", "Back")->pressed.connect(*this, [this] { _show(Page::Form); });
}

void Login::_rebuild_saved() {
  // A rebuild can follow a press on one of these tiles, through _pick(), so they are queued for
  // freeing and not destroyed on the spot.
  _saved_row->queue_free_children();
  Session* session = _services.session.get();
  const bool any = session && !session->saved().empty();
  // With the keyboard up the block stays hidden even if there are accounts; _apply_keyboard()
  // shows it again when the keyboard goes down.
  _saved->set_visible(any && _keyboard_px <= 0);
  if (!any) return;
  for (const SavedAccount& account : session->saved()) {
    auto tile = Tile::make(
        account.name.empty() ? "משתמש" : account.name,
        [](Canvas& ci, Vec2 c, float r) { Icons::person(ci, c, r, palette::INK); }, SAVED_TILE_SIZE,
        text_size::sign_in::SAVED_TILE);
    tile->set_name(NodeNames::make("Saved_", account.pid));
    // The pid is captured by value because the account reference does not outlive the loop.
    tile->pressed.connect(*this, [this, pid = account.pid] { _pick(pid); });
    _saved_row->add_child(std::move(tile));
  }
}

// Changes visibility and _page only: messages, typed text and polling stay as they are.
// handle_result() reads _page to decide whether the waiting page needs the message too.
void Login::_show(Page page) {
  _page = page;
  _form.root->set_visible(page == Page::Form);
  _waiting.root->set_visible(page == Page::Waiting);
  _site.root->set_visible(page == Page::SiteCode);
  _forgot.root->set_visible(page == Page::Forgot);
  _new.root->set_visible(page == Page::NewUser);
}

// Two columns in landscape, one in portrait.
void Login::_fit_orientation() {
  _form_sides->set_columns(Frame::columns(*this, 2, 1));
}

// ---- every frame: the keyboard and the polling

void Login::process(double dt_s) {
  const int keyboard_px = qv::os::window_state().virtual_keyboard_height();
  // The layout is touched only when the height changes, since this runs every frame.
  if (keyboard_px != _keyboard_px) {
    _keyboard_px = keyboard_px;
    _apply_keyboard(keyboard_px);
  }
  if (!_polling) return;
  // The lifetime is counted before the poll timer, so the frame in which it runs out sends no
  // further poll.
  _wait_left_s -= dt_s;
  if (_wait_left_s <= 0) {
    // The approval has run out on the server too: waiting longer would only poll a closed request.
    _stop_polling();
    _wait_msg->set_text(std::string(MSG_CLOSED));
    return;
  }
  _poll_left_s -= dt_s;
  if (_poll_left_s <= 0) {
    // Starts a full interval again and does not carry the overshoot over, so one very long frame
    // leads to one poll and not to a burst.
    _poll_left_s = POLL_S;
    _tick();
  }
}

// Lifts the pages above the keyboard and hides the less needed parts to make room. The height
// arrives in window pixels and is scaled to design units: a keyboard of 900 in a window 2400 high
// with 1280 visible units gives 900 * 1280 / 2400 = 480. A window height of 0 gives no lift, which
// avoids a division by zero.
void Login::_apply_keyboard(int keyboard_px) {
  const int window_h = qv::os::window_state().window_size().height;
  const qv::ui::Viewport* viewport = qv::ui::Viewport::of(this);
  const float viewport_h = viewport ? viewport->visible_size().y : size().y;
  const float design_px = window_h > 0 ? static_cast<float>(keyboard_px) * viewport_h / window_h : 0;
  // Hidden pages are moved as well, so _show() can switch pages while the keyboard is up without a
  // new layout.
  for (const PageParts* page : {&_form, &_waiting, &_site, &_forgot, &_new})
    page->root->set_offset(qv::ui::Side::Bottom, -design_px);
  const bool up = keyboard_px > 0;
  for (qv::ui::Control* part : _hidden_by_keyboard)
    part->set_visible(!up);
  // The loop above has just shown every part, the saved accounts' block included, so that block
  // must be hidden again when there are no accounts.
  if (!up) {
    Session* session = _services.session.get();
    _saved->set_visible(session && !session->saved().empty());
  }
}

// The first poll goes out one full interval after the start, not at once.
void Login::_start_polling(double wait_s) {
  _polling = true;
  _poll_left_s = POLL_S;
  _wait_left_s = wait_s;
}

void Login::_stop_polling() {
  _polling = false;
}

void Login::_tick() {
  // A tick that is skipped because a request is running is not made up for; the next chance comes
  // an interval later.
  if (_busy || _rid.empty()) return;
  _poll();
}

// ---- results

void Login::handle_result(const qv::Json& result) {
  // Shared by sign-in, polling and the parents' code, so it may run on the form or on the waiting
  // page.
  const std::string kind = kind_of(result);
  if (kind == "ok") {
    // The success may come from the parents' code while polling is still on.
    _stop_polling();
    done.emit(true);
    return;
  }
  if (kind == "approve") {
    // Both values are kept for the later poll and code requests. With an empty rid _tick() sends
    // nothing, while the countdown still runs.
    _rid = reply_text(result, "rid").value_or("");
    _ck = reply_text(result, "ck").value_or("");
    _form_msg->set_text("");
    _parents_code_edit->set_text("");
    _wait_msg->set_text(std::string(MSG_WAITING));
    _show(Page::Waiting);
    const int ttl_s = reply_int(result, "ttl", 0);
    // A missing, zero or negative lifetime falls back to the default, because a countdown starting
    // at 0 would close the request on the next frame.
    _start_polling(ttl_s > 0 ? ttl_s : DEFAULT_WAIT_S);
    return;
  }
  // Still undecided: page, message and timers stay as they are and the next tick asks again.
  if (kind == "pending") return;
  const std::string text(failure_text(kind));
  _form_msg->set_text(text);
  // The form gets the text in any case, so it is there on the way back; the waiting page needs its
  // own copy because the form is hidden then.
  if (_page == Page::Waiting) _wait_msg->set_text(text);
}

// ---- requests

qv::Task<> Login::_sign_in() {
  Session* session = _services.session.get();
  // The flag is set before the await, so a second press while the reply is outstanding ends here.
  if (_busy || !session) co_return;
  _busy = true;
  _sign_in_btn->set_disabled(true);
  _form_msg->set_text(std::string(MSG_SIGNING_IN));
  // The name is trimmed, but the password goes out as typed, since a space may be part of it.
  const qv::Json result =
      co_await session->login(trimmed(_name_edit->text()), _password_edit->text(), remember_of(_remember_on));
  _busy = false;
  _sign_in_btn->set_disabled(false);
  handle_result(result);
}

// Takes the pid by value, so the coroutine frame owns it and does not depend on the tile that
// started it.
qv::Task<> Login::_pick(std::string pid) {
  Session* session = _services.session.get();
  if (_busy || !session) co_return;
  _busy = true;
  _form_msg->set_text(std::string(MSG_SIGNING_IN));
  const qv::Json result = co_await session->switch_to(std::move(pid));
  _busy = false;
  const std::string kind = kind_of(result);
  if (kind == "ok") {
    done.emit(true);
  } else if (kind == "gone") {
    _form_msg->set_text(std::string(MSG_GONE));
    // The session says that this account can no longer be switched to, so the tiles are made again
    // from its current list.
    _rebuild_saved();
  } else {
    _form_msg->set_text(std::string(MSG_NO_INTERNET));
  }
}

qv::Task<> Login::_poll() {
  Session* session = _services.session.get();
  if (!session) co_return;
  // Keeps _tick() from starting a second poll when a reply takes longer than the interval.
  _busy = true;
  const qv::Json result =
      co_await session->poll(_rid, _ck, trimmed(_name_edit->text()), remember_of(_remember_on));
  _busy = false;
  const std::string kind = kind_of(result);
  // A final refusal is handled here because handle_result() would show the text but leave the
  // polling on. Other failures, such as "net", do go there, and the next tick tries again.
  if (kind == "denied" || kind == "expired") {
    _stop_polling();
    _wait_msg->set_text(std::string(MSG_CLOSED));
    co_return;
  }
  handle_result(result);
}

qv::Task<> Login::_submit_parents_code() {
  Session* session = _services.session.get();
  const std::string code = _parents_code_edit->text();
  // A code of the wrong length is dropped without a message and without a request.
  if (_busy || !session || qv::ui::count_code_points(code) != PARENTS_CODE_LENGTH) co_return;
  _busy = true;
  const qv::Json result =
      co_await session->submit_code(_rid, _ck, code, trimmed(_name_edit->text()), remember_of(_remember_on));
  _busy = false;
  const std::string kind = kind_of(result);
  // A mistyped code does not close the request: polling goes on, so the parents can still approve
  // or the code can be typed again.
  if (kind == "wrong" || kind == "bad") {
    _wait_msg->set_text(std::string(MSG_WRONG_PARENTS_CODE));
    co_return;
  }
  handle_result(result);
}

qv::Task<> Login::_redeem() {
  Session* session = _services.session.get();
  if (_busy || !session) co_return;
  // A copy held by the coroutine, so edits in the field during the request do not change what was
  // sent.
  const std::string typed = _site_code_edit->text();
  // Counted as the server sees it: "dgkm prtw-4826" is twelve.
  if (qv::ui::count_code_points(Session::clean_code(typed)) != SITE_CODE_LENGTH) {
    _site_msg->set_text(std::string(MSG_SITE_CODE_LENGTH));
    co_return;
  }
  _busy = true;
  _site_msg->set_text(std::string(MSG_SIGNING_IN));
  // The cleaned form serves only for the count above; the session receives the text as typed.
  const qv::Json result = co_await session->redeem_code(typed);
  _busy = false;
  const std::string kind = kind_of(result);
  if (kind == "ok") {
    done.emit(true);
  } else if (kind == "wrong" || kind == "bad") {
    _site_msg->set_text(std::string(MSG_WRONG_SITE_CODE));
  } else {
    _site_msg->set_text(std::string(failure_text(kind)));
  }
}

// ---- the new-user screen

void Login::_open_new_user() {
  // One new-user screen at a time; the weak pointer is empty again once the screen has closed.
  if (_new_user) return;
  auto screen = std::make_unique<NewUser>();
  // Services and the done handler are set before add_child(), so the screen has them when it
  // enters the tree.
  screen->set_services(_services);
  screen->done.connect(*this, [this](bool ok) {
    // This runs inside the screen's own signal, so the screen is queued for freeing and not
    // destroyed while it is still emitting. The reset after it lets a new one open without waiting
    // for that.
    if (NewUser* open = _new_user.get()) open->queue_free();
    _new_user.reset();
    if (ok) {
      done.emit(true);
    } else {
      // Giving up returns to the page that opened the screen, and this sign-in stays open.
      _show(Page::NewUser);
    }
  });
  _new_user = qv::Weak<NewUser>(add_child(std::move(screen)));
}

}  // namespace qavrin

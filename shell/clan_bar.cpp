/*
 * Turns the hub's clan record into a column of nodes, dropping the old column and building a new
 * one at each change. `_dots` and `_note` are plain pointers into that column, so they hold from
 * one rebuild to the next and no longer. Control comes back through presses: the leave button
 * calls `_leave`, a leader's dot calls `_open_kick`, and the dialog's buttons call `_kick` or
 * `_close_dialog`. A request that goes out leaves the dots alone; they change when the next record
 * arrives. `setup` has to run before `ready`, which connects the signals and does the first build.
 */
#include "shell/clan_bar.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/button.h"
#include "engine/ui/grid_container.h"
#include "kit/avatar_dot.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/sized_button.h"
#include "shell/social_words.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Color;

constexpr qv::render::Vec2 LEAVE_SIZE{150, 40};
constexpr float COLUMN_GAP = 6;
constexpr Color BACKDROP{0.16f, 0.08f, 0.28f, 0.9f};
constexpr float DIALOG_GAP = 16;
constexpr qv::render::Vec2 KICK_SIZE{380, 80};
constexpr qv::render::Vec2 CANCEL_SIZE{380, 70};

// The first `limit` ids of a list.
std::vector<std::string> ids_of(const qv::Json& list, int limit) {
  std::vector<std::string> ids;
  if (!list.is_array()) return ids;
  for (const qv::Json& entry : list) {
    // Tested before the push and with a signed size, so a limit of zero or less gives an empty
    // list. An entry that gives no text is skipped without using up the limit.
    if (std::ssize(ids) >= limit) break;
    if (auto id = hub_text(entry)) ids.push_back(std::move(*id));
  }
  return ids;
}

// A "max" of 3 gives 3, 1000 is cut to 12, and 0 or -2 falls back to 12.
int member_limit(const qv::Json& clan) {
  const int max = hub_int(hub_field(clan, "max"), 0);
  return max > 0 ? std::min(max, ClanBar::MAX_MEMBERS) : ClanBar::MAX_MEMBERS;
}

}  // namespace

ClanBar::ClanBar() : qv::ui::VBox("ClanBar") {
  set_anchors_preset(qv::ui::Preset::TopLeft);
  set_offset(qv::ui::Side::Left, EDGE);
  set_offset(qv::ui::Side::Top, TOP);
  // Right repeats Left and Bottom repeats Top: the offsets span no area, and the content's minimum
  // size makes the bar as big as it is.
  set_offset(qv::ui::Side::Right, EDGE);
  set_offset(qv::ui::Side::Bottom, TOP);
  set_separation(COLUMN_GAP);
  set_alignment(qv::ui::BoxAlignment::Begin);
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
  set_theme(Ui::theme());
  hide();
}

ClanBar::~ClanBar() {
  // The dialog sits on the host, which may outlive the bar; it belongs to the bar all the same. A host that
  // is going itself takes the dialog with it.
  if (_host) _close_dialog();
}

void ClanBar::setup(Hub* hub, Session* session, qv::ui::Control* overlay_host) {
  _hub = qv::Weak<Hub>(hub);
  _session = qv::Weak<Session>(session);
  _host = qv::Weak<qv::ui::Control>(overlay_host);
}

Hub* ClanBar::hub() const {
  return _hub.get();
}

Session* ClanBar::session() const {
  return _session.get();
}

void ClanBar::ready() {
  if (Hub* hub = _hub.get()) hub->clan_changed.connect(*this, [this] { _rebuild(); });
  if (qv::ui::Control* host = _host.get()) {
    host->resized.connect(*this, [this] {
      // A turn changes the column count without a rebuild, so a note on show stays. `_dots` is
      // null while there is no clan.
      if (_dots) _dots->set_columns(_dots_per_row());
    });
  }
  // The hub may hold a record from before the connection was made; without this call the bar would
  // wait for the next change.
  _rebuild();
}

int ClanBar::_dots_per_row() const {
  const qv::ui::Control* host = _host.get();
  const bool wide = host && host->size().x > host->size().y;
  return wide ? DOTS_PER_ROW : DOTS_PER_ROW_UPRIGHT;
}

void ClanBar::_rebuild() {
  // NOTE: rebuilds come from the hub's messages, never from a press inside the bar, so the old content can
  // go at once and the bar is empty while it is hidden.
  while (child_count() > 0)
    remove_child(child(0)).reset();
  // Both pointed at children destroyed just above. They are cleared before the early return below,
  // because the resize handler and `_leave` test them for null.
  _note = nullptr;
  _dots = nullptr;

  Hub* hub = _hub.get();
  if (!hub || !hub->in_clan()) {
    hide();
    _close_dialog();
    return;
  }
  show();
  const qv::Json& clan = hub->clan();
  const std::string lead = hub_field_text(clan, "lead");
  const std::vector<std::string> members = ids_of(hub_field(clan, "ms"), member_limit(clan));
  const std::string own = _session ? _session->pid() : std::string();
  const bool leader = hub->clan_is_leader();

  auto* title = add_child(Ui::label(std::string(TITLE), text_size::clan_bar::TITLE, palette::TITLE_GOLD));
  title->set_name("Title");
  title->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);

  auto* dots = add_child(std::make_unique<qv::ui::GridContainer>(_dots_per_row(), "Dots"));
  _dots = dots;
  // Kept to the screen's edge rather than stretched under the leave button: upright, the home's banner
  // begins just past the width of three dots.
  dots->set_h_size_flags(qv::ui::SizeFlags::ShrinkBegin);
  dots->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  dots->set_h_separation(DOT_GAP);
  dots->set_v_separation(DOT_GAP);
  dots->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  for (const std::string& id : members) {
    const Color ring = id == lead ? palette::TITLE_GOLD : palette::WHITE;
    auto dot = AvatarDot::make(id, DOT, ring);
    dot->set_name(NodeNames::make("Dot_", id));
    // A plain dot for everyone when the child does not lead, and for the leader's own entry. The
    // other dots go inside a button, so the grid's entry is then named "Kick_" and the "Dot_" node
    // is its child.
    if (!leader || id == own) {
      dots->add_child(std::move(dot));
      continue;
    }
    auto kick = Ui::button("");
    kick->set_name(NodeNames::make("Kick_", id));
    kick->set_face(qv::ui::ButtonFace::Custom);
    kick->set_custom_minimum_size({DOT, DOT});
    WordRule::mark_titled(*kick);
    dot->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    kick->add_child(std::move(dot));
    // The id is captured by copy: `members` is gone by the time the press comes.
    kick->pressed.connect(*this, [this, id] { _open_kick(id); });
    dots->add_child(std::move(kick));
  }
  // Members take their places first. Twelve members leave room for 4 invited players, eight leave
  // 8, and three leave 13, which MAX_WAITING cuts to 12. Members are capped at 12, so the room is
  // at least 4.
  const int room = static_cast<int>(MAX_DOTS - std::ssize(members));
  for (const std::string& id : ids_of(hub_field(clan, "inv"), std::min(MAX_WAITING, room))) {
    auto dot = AvatarDot::make(id, DOT, palette::WHITE, AvatarDot::Faded::Yes);
    dot->set_name(NodeNames::make("Wait_", id));
    dots->add_child(std::move(dot));
  }

  auto* leave = add_child(sized_button(LEAVE, text_size::clan_bar::LEAVE, LEAVE_SIZE, 2));
  leave->set_name("ClanLeave");
  leave->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  leave->pressed.connect(*this, [this] { _leave(); });
  _note = add_child(
      Ui::label(std::string(social::NO_CONNECTION), text_size::clan_bar::NOTE, palette::MESSAGE_PINK));
  _note->set_name("Note");
  // Hidden at every rebuild, so a new record also clears an earlier failure message.
  _note->hide();

  // Checked against the list as shown, so a member cut off by the limit counts as gone too.
  const bool still_member = std::ranges::find(members, _dialog_id) != members.end();
  if (_dialog && (!leader || !still_member || _dialog_id == own)) _close_dialog();
}

void ClanBar::_leave() {
  Hub* hub = _hub.get();
  // A hub that no longer exists counts as a request that was not sent.
  const bool sent = hub && hub->clan_leave();
  // Sent: the bar goes with the hub's next clan record. Lost: the bar stays and says why.
  if (_note) _note->set_visible(!sent);
}

void ClanBar::_open_kick(const std::string& id) {
  // Keeps it to one dialog at a time. Without a host the old one still closes and no new one
  // opens.
  _close_dialog();
  qv::ui::Control* host = _host.get();
  if (!host) return;
  auto [root, column] = Ui::screen(BACKDROP);
  root->set_name("ClanDialog");
  root->set_theme(Ui::theme());
  column->set_separation(DIALOG_GAP);
  auto* dot = column->add_child(AvatarDot::make(id, DIALOG_DOT));
  dot->set_name("Member");
  dot->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  auto* yes = column->add_child(sized_button(KICK, text_size::clan_bar::KICK, KICK_SIZE, 8));
  yes->set_name("KickYes");
  auto* no = column->add_child(sized_button(CANCEL, text_size::BUTTON, CANCEL_SIZE, 8));
  no->set_name("KickNo");
  auto* note = column->add_child(
      Ui::label(std::string(social::NO_CONNECTION), text_size::clan_bar::DIALOG_NOTE, palette::MESSAGE_PINK));
  // `_kick` finds this label by the path "Column/Note", so the name must stay in step with it.
  note->set_name("Note");
  note->hide();

  // The dialog lives on the host: its presses reach the bar only while the bar lives.
  const qv::Weak<ClanBar> self(this);
  yes->pressed.connect(*yes, [self, id] {
    if (ClanBar* bar = self.get()) bar->_kick(id);
  });
  no->pressed.connect(*no, [self] {
    if (ClanBar* bar = self.get()) bar->_close_dialog();
  });
  // The host owns the dialog and the bar holds a weak reference, which turns null if the host goes
  // first. `_dialog_id` is set and cleared together with it.
  _dialog = qv::Weak<qv::ui::Control>(host->add_child(std::move(root)));
  _dialog_id = id;
}

void ClanBar::_kick(const std::string& id) {
  Hub* hub = _hub.get();
  // Once the request is out the dialog closes at once, while the member's dot stays until a new
  // record drops it.
  if (hub && hub->clan_kick(id)) {
    _close_dialog();
    return;
  }
  if (qv::ui::Control* dialog = _dialog.get())
    if (auto* note = dynamic_cast<qv::ui::Control*>(dialog->get_node("Column/Note"))) note->show();
}

void ClanBar::_close_dialog() {
  // Its own button may be pressing.
  if (qv::ui::Control* dialog = _dialog.get()) dialog->queue_free();
  // Cleared now although the node is freed later, so `_overlay()` is null straight away and
  // another dialog can open before the old one is gone. With no dialog open the whole call changes
  // nothing.
  _dialog.reset();
  _dialog_id.clear();
}

}  // namespace qavrin

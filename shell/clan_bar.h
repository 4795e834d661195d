// ClanBar: the child's clan on the home screen, at its left edge just under the coin chip's corner: a dot for
// each member (the leader's ringed in gold), a faded dot for each invited player who has not answered, and a
// button to leave the clan. For the clan's leader every other member's dot is a button that opens a dialog to
// remove that member. It shows nothing while the child is in no clan.
//
// The dots wrap in rows of DOTS_PER_ROW on a wide screen and of DOTS_PER_ROW_UPRIGHT on an upright one, where
// the home's update banner stands at the top centre beside the bar; a turn of the screen re-rows them. A clan
// record may be as long as a hub frame, so the bar shows at most the record's "max" members (MAX_MEMBERS when
// "max" is no positive number), never more than MAX_MEMBERS members and MAX_WAITING invited players, and no
// more than MAX_DOTS dots in all (two rows, which keep clear of the home's tiles on a wide screen).
//
// The bar is rebuilt from the hub's clan record on every clan_changed and on nothing else. A rebuild also
// closes the remove dialog when its member has left the clan or the child no longer leads it. The bar lets
// touches through; only its buttons take them.
//
// A request the hub cannot take (it is offline) shows "אין חיבור כרגע" where it was asked: under the leave
// button, or in the remove dialog, which then stays open.
//
//   auto bar = std::make_unique<ClanBar>();
//   bar->setup(hub, session, home);
//   home->screen()->add_child(std::move(bar));
#pragma once

#include <string>
#include <string_view>

#include "engine/ui/box_container.h"
#include "engine/ui/control.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "shell/coin_chip.h"

namespace qavrin {

class Hub;
class Session;

class ClanBar : public qv::ui::VBox {
 public:
  static constexpr float DOT = 54;
  static constexpr float DOT_GAP = 6;
  static constexpr float EDGE = 14;  // from the left edge of the parent
  // The coin chip stays invisible most of the time yet takes every touch on its corner, and it draws over
  // the home when it shows: the bar starts under it.
  static constexpr float CHIP_GAP = 8;
  static constexpr float TOP = CoinChip::MARGIN.y + CoinChip::SIZE.y + CHIP_GAP;
  static constexpr int DOTS_PER_ROW = 8;
  static constexpr int DOTS_PER_ROW_UPRIGHT = 3;
  static constexpr int MAX_MEMBERS = 12;
  static constexpr int MAX_WAITING = 12;
  static constexpr int MAX_DOTS = 2 * DOTS_PER_ROW;
  static constexpr float DIALOG_DOT = 110;

  static constexpr std::string_view TITLE = "הקלאן שלי";
  static constexpr std::string_view LEAVE = "לצאת מהקלאן";
  static constexpr std::string_view KICK = "להסיר מהקלאן";
  static constexpr std::string_view CANCEL = "ביטול";

  ClanBar();
  ~ClanBar() override;

  // Called before the bar joins the tree. `overlay_host`: where the remove dialog goes (the home).
  void setup(Hub* hub, Session* session, qv::ui::Control* overlay_host);
  Hub* hub() const;
  Session* session() const;

  // The open remove dialog ("ClanDialog"), or null.
  qv::ui::Control* _overlay() const { return _dialog.get(); }
  // The member the open dialog would remove; empty when none is open.
  const std::string& dialog_member() const { return _dialog_id; }

  // Makes the bar again from the hub's clan record.
  void _rebuild();
  // The remove dialog for the member `id` (closing any open one).
  void _open_kick(const std::string& id);
  void _close_dialog();

 protected:
  void ready() override;

 private:
  // DOTS_PER_ROW while the overlay host is wider than high, else DOTS_PER_ROW_UPRIGHT.
  int _dots_per_row() const;
  void _leave();
  void _kick(const std::string& id);

  qv::Weak<Hub> _hub;
  qv::Weak<Session> _session;
  qv::Weak<qv::ui::Control> _host;
  qv::ui::GridContainer* _dots = nullptr;
  qv::Weak<qv::ui::Control> _dialog;
  std::string _dialog_id;
  qv::ui::Label* _note = nullptr;
};

}  // namespace qavrin

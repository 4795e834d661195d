// LivetestParty: the party live check ("--partylive"). The app plays child A in the floor-is-lava game in a
// real party room; an outside driver plays the others and reacts to the phase markers. "--mode=" picks the
// role: the host (no mode, or any other word) opens a room with its clan, waits for B, invites a friend C
// from outside the clan, starts with four seats and bots and checks positions, real characters, quick
// phrases, a player leaving and the common win while A drives itself; "invited" answers the newest invitation
// card; "find" joins an open room by searching; "state" prints the shell's debug state and ends.
//
// Gates end a run early: the hub join, the lava game with its entry screen, the host's lobby with a party,
// the finder's room.
#pragma once

#include <string>

#include "shell/checks/check_node.h"

namespace qavrin {

namespace lava {
class Game;
}
class LobbyModel;
class PartySession;

class LivetestParty : public CheckNode {
 public:
  // The position that B sends after "playing".
  static constexpr float B_X = 1.5f, B_Y = 2.0f, B_Z = -3.0f;

  LivetestParty();

 protected:
  qv::Task<> _run() override;

 private:
  qv::Task<> _host();
  qv::Task<> _invited();
  qv::Task<> _finder();

  lava::Game* _game() const;
  LobbyModel* _model() const;
  PartySession* _party() const;
  int _remotes() const;
  int _bots() const;
  bool _gated = false;
  bool _saw_waiting = false;
};

}  // namespace qavrin

// PartySession: a game's link to one party room, from the lobby to the end of the game. The game makes one
// (a child node of the game) for each attempt, sets its collaborators and starts it as host (begin_open: a
// room through the family hub, which invites the clan and hands back a ticket; without the hub an anonymous
// room), as guest (begin_guest, with an accepted invitation's ticket) or as finder (begin_find; a finder may
// turn host with open_own).
//
// While the lobby shows, the session mirrors each room state into the lobby's LobbyModel and sends the host's
// changes of that model to the room; awaited invitees lock the host's Start. The room's "go" becomes the
// start config that the game starts from (signal go). In game it sends the player's position at most every
// POS_EVERY and the quick phrases, and reports those of the others. The socket ending before the start falls
// back to a solo lobby; after it, only a notice.
//
// Everything runs on the main thread; begin_open is a coroutine that waits at most GVS_WAIT_S for the hub and
// does nothing more when the session was left (or freed) meanwhile. At most one PartyNet at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "kit/party/lobby_model.h"
#include "kit/party/party_hub.h"
#include "kit/party/party_net.h"

namespace qavrin {

struct PartyPos {
  double x = 0, y = 0, z = 0;
};

class PartySession : public qv::Node {
 public:
  static constexpr double GVS_WAIT_S = 3.0;
  static constexpr double POS_EVERY = 0.125;
  static constexpr double GRACE_S = 2.0;
  // Answer times of invitees when the hub names none (ms).
  static constexpr std::int64_t DEFAULT_MS = 20000;
  static constexpr std::int64_t DEFAULT_FRIENDS_MS = 60000;
  // An answer time above this is read as this (ms): an invitee is never awaited for long.
  static constexpr std::int64_t MAX_ANSWER_MS = 600000;
  // Most invitees awaited at once; further ids of an answer are ignored.
  static constexpr int MAX_AWAITED = 64;

  PartySession();
  ~PartySession() override;

  // --- set by the game before a start --------------------------------------------------------------------
  qv::Weak<PartyHub> hub;  // null: no game invitations
  std::string game_id;
  qv::Json conf = qv::Json::object();  // {"base", "origin"}
  qv::Json look = {{"kc", ""}, {"ch", "unicorn"}};

  // The lobby's model; setting it makes the session follow its `changed` (once per model).
  void set_model(LobbyModel* model);
  LobbyModel* model() const { return _model.get(); }

  // --- starts --------------------------------------------------------------------------------------------
  qv::Task<void> begin_open(std::vector<std::string> invitees = {}, bool all_friends = false);
  void begin_guest(const qv::Json& ticket);
  void begin_find();
  void open_own();

  // --- lobby ---------------------------------------------------------------------------------------------
  void announce();
  void skip_wait();
  void request_go();
  bool active() const;
  int pending_count() const { return static_cast<int>(_pending.size()); }
  int waiting_total() const { return pending_count() + accepted_n; }

  // --- game ----------------------------------------------------------------------------------------------
  void started();
  void send_pos(double dt_s, PartyPos pos, double heading, int walk, bool arrived);
  void say(int phrase);
  void leave();

  // --- static helpers ------------------------------------------------------------------------------------
  static int extra_wire_value(const qv::Json& extra_def, int option);
  static qv::Json extras_from_st(const qv::Json& extra_defs, const qv::Json& st);
  // The heading wrapped to -pi..pi (9.3 faces where 3.02 does).
  static double wrap_heading(double h);

  // --- state (read by the lobby and the checks) ----------------------------------------------------------
  PartyNet* net() const { return _net.get(); }
  int me_i = -1;
  int host_i = -1;
  std::string invite_s;
  qv::Json last_lob = qv::Json::object();
  int accepted_n = 0;
  bool in_game = false;
  bool searching() const { return _searching; }
  bool go_received() const { return _go_received; }
  // Awaited invitees: player id to deadline (ms of the monotonic clock), oldest first.
  const std::vector<std::pair<std::string, std::int64_t>>& pending() const { return _pending; }

  // The monotonic clock in ms; tests replace it.
  std::function<std::int64_t()> now_ms;

  // --- signals -------------------------------------------------------------------------------------------
  qv::Signal<qv::Json> go;
  qv::Signal<> joined;
  qv::Signal<> lobby_found;
  qv::Signal<> waiting_changed;
  qv::Signal<std::string> notice;
  qv::Signal<> offline;
  qv::Signal<int, qv::Json> remote_pos;
  qv::Signal<int> remote_out;
  qv::Signal<int, int> remote_say;

  std::string log_tag() const override { return "party"; }

 protected:
  void process(double dt_s) override;

 private:
  void _connect(const std::string& ticket, const std::string& mode);
  void _follow_model();
  void _on_msg(const qv::Json& m);
  void _on_lob(const qv::Json& m);
  void _on_go(const qv::Json& m);
  void _on_ended();
  void _refresh_model();
  void _send_changes();
  void _on_result(const qv::Json& m);
  void _on_friends_sent(const qv::Json& m);
  void _await(const std::string& id, std::int64_t deadline_ms);
  void _stop_awaiting(const std::string& id);
  void _listen_hub();
  qv::Json _start_config(const qv::Json& go_msg) const;

  qv::Weak<PartyNet> _net;
  qv::Weak<LobbyModel> _model;
  const LobbyModel* _followed = nullptr;
  std::vector<std::pair<std::string, std::int64_t>> _pending;
  // Everyone this room invited, and those whose answer was counted.
  std::vector<std::string> _invited;
  std::vector<std::string> _answered;
  qv::Connection _result_conn;
  qv::Connection _friends_conn;
  // The hub's answer to the room request that begin_open awaits.
  qv::Json _gvs;
  bool _gvs_answered = false;
  // What the room is known to hold of the host's settings.
  struct Mirror {
    bool bots = false;
    int level = 0;
    bool more = false;
    bool friends = false;
    int cap = -1;
  } _sent;
  qv::Json _sent_extras = qv::Json::object();
  bool _applying = false;
  bool _go_received = false;
  bool _searching = false;
  bool _left = false;
  bool _hub_listening = false;
  int _others_before = 0;
  double _pos_timer = 0;
  // Bumped by every start and by leave(): a begin_open that resumes under another generation does nothing.
  int _generation = 0;
};

}  // namespace qavrin

// The children B and C of the party live check's host role. Before the app starts, A (whose token the
// driver holds) befriends B and C and takes B into its clan; then A's link is closed and the app joins as A.
// During the run B accepts A's game invitation and joins the room at once; C accepts its invitation after
// "waiting-for-C". After "playing" B sends its position at (1.5, 2.0, -3.0); after "said" it says quick
// phrase 0; after "c-leave" C leaves the room; after "driving" B's records say it has arrived ("a" 1).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "engine/net/web_socket.h"
#include "tools/peer/peer.h"

namespace qavrin::peer {

class PartyPeers {
 public:
  PartyPeers(const Server& server, Account a, Account b, Account c);

  qv::Result<void> prepare();
  std::vector<std::string> app_args() const { return {"--pid=" + _a.pid}; }
  const Account& a() const { return _a; }

  void on_marker(std::string_view marker);
  void poll();

 private:
  struct Player {
    std::string label;
    HubPeer* hub = nullptr;
    std::string room;  // the invitation's room, once one came
    bool answer = false;
    bool answered = false;
    Clock::time_point invited_at{};
    std::unique_ptr<qv::net::WebSocket> party;
    Clock::time_point last_sent{};
  };
  void _on_hub(Player& p, const qv::Json& m);
  void _answer(Player& p);
  void _join_room(Player& p, const std::string& ticket);
  void _send(Player& p, const qv::Json& m);
  void _tick(Player& p, bool is_b);

  // Each child answers its invitation this long after it came, as a child takes a moment to: the app is in
  // its room first and shows the seat of the one it waits for before that one comes.
  static constexpr auto ANSWER_AFTER = std::chrono::seconds(3);

  const Server& _server;
  Account _a, _b, _c;
  HubPeer _hub_b, _hub_c;
  Player _pb, _pc;
  std::string _phase;  // the last marker that changes what B sends
};

}  // namespace qavrin::peer

// The children B and C of the friends live check, on their own hub links, and what each does when: B answers
// whatever A asks of it (A's friend request, A's invitation into A's group and into A's clan, A's request to
// join B's group); C acts on A's phase markers (it asks A for friendship by A's code after "ready-for-C", and
// asks to join A's group by the join code of "jcode=").
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "tools/peer/peer.h"

namespace qavrin::peer {

class FriendsPeers {
 public:
  FriendsPeers(const Server& server, Account a, Account b, Account c);

  // Joins B and C and sets up what A will look for: B's friend code and a group of B's with its join code.
  qv::Result<void> prepare();
  // The options of the app's check ("--pid=", "--bpid=", ...), its token apart.
  std::vector<std::string> app_args() const;
  const Account& a() const { return _a; }

  // One of A's phase markers (the text after "[live] ").
  void on_marker(std::string_view marker);
  // Polls both links and answers what came.
  void poll();

 private:
  void _on_b(const qv::Json& m);
  void _on_c(const qv::Json& m);

  // B's answer to a clan invitation waits this long, so that A sees B waiting in its clan first (A polls its
  // state every 0.1 s; an answer at once could be in before A ever looked).
  static constexpr auto CLAN_ANSWER_AFTER = std::chrono::seconds(2);

  const Server& _server;
  Account _a, _b, _c;
  // B's messages held back, and when each may go.
  std::vector<std::pair<Clock::time_point, qv::Json>> _held_b;
  HubPeer _hub_b, _hub_c;
  std::string _b_code, _b_group, _b_jcode;
  std::string _a_code;
};

}  // namespace qavrin::peer

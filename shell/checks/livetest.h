// Livetest: the friends live check ("--friendslive"). The app plays child A on a real server with the account
// of "--pid=" (its token as live_token.h says); an outside driver plays B and C and reacts to the phase
// markers. In one run A finds B by friend code and befriends B, accepts C's request and removes C, makes a
// group that C joins and B is invited into, invites B into a clan and removes B again, leaves the clan, asks
// into B's group and leaves it, deletes its own group, and blocks, unblocks and reports B.
//
// Two gates end a run early: the hub join, and any failure up to the search by B's friend code.
#pragma once

#include <optional>
#include <string>

#include "engine/core/json.h"
#include "shell/checks/check_node.h"

namespace qavrin {

class Hub;

class Livetest : public CheckNode {
 public:
  Livetest() : CheckNode("Livetest", CheckNode::FRIENDS_LIVE) {}

 protected:
  qv::Task<> _run() override;

 private:
  // The steps after the search gate.
  qv::Task<> _friends_steps(Hub* hub);
  qv::Task<> _group_steps(Hub* hub);
  qv::Task<> _clan_steps(Hub* hub);
  qv::Task<> _join_steps(Hub* hub);
  qv::Task<> _block_steps(Hub* hub);
  void _connect(Hub* hub);

  std::string _a, _b, _c;
  std::optional<qv::Json> _found;
  int _requests_sent = 0;
  std::string _code;
  std::string _op, _op_code;
  int _invites_sent = 0;
  std::optional<qv::Json> _group_result;
  int _reports = 0;
  std::string _own_group;
};

}  // namespace qavrin

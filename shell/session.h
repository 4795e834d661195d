// Session: the device's account session. This holds, for now, the device's download approval: the account's id
// and token while a child is signed in, else the pair stored for the device. Net sends it with the manifest
// refresh and pack downloads; a 200 to the refresh while signed in records the account as the approval.
#pragma once

#include <string>

#include "engine/core/node.h"

namespace qavrin {

class Session : public qv::Node {
 public:
  Session();

  bool logged_in() const { return !_pid.empty() && !_token.empty(); }
  bool has_dist() const { return !dist_pid().empty() && !dist_tok().empty(); }
  // The signed-in account's id and token, else the stored approval.
  std::string dist_pid() const { return logged_in() ? _pid : _dist_pid; }
  std::string dist_tok() const { return logged_in() ? _token : _dist_tok; }
  // Records the signed-in account as the device's download approval.
  void dist_ok();

 protected:
  std::string _pid;
  std::string _token;
  std::string _dist_pid;
  std::string _dist_tok;
};

}  // namespace qavrin

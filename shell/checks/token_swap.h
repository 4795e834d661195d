// TokenSwap: a wrong account token put into the session for one step of a check, and the account's own put
// back when the swap goes, whatever ends the step (a failed check, a return, a run cancelled with its node).
//
//   {
//     TokenSwap swap(*session, std::string(48, 'x'));
//     bool sent = co_await captions->post_fix("יאללה", "x", "");
//   }  // the account's token is back
#pragma once

#include <string>
#include <utility>

#include "engine/core/object.h"
#include "shell/session.h"

namespace qavrin {

class TokenSwap {
 public:
  TokenSwap(Session& session, std::string wrong) : _session(&session), _own(session.tok()) {
    session._set_token(std::move(wrong));
  }
  ~TokenSwap() {
    if (Session* s = _session.get()) s->_set_token(std::move(_own));
  }
  TokenSwap(const TokenSwap&) = delete;
  TokenSwap& operator=(const TokenSwap&) = delete;

 private:
  qv::Weak<Session> _session;
  std::string _own;
};

}  // namespace qavrin

#include "shell/session.h"

namespace qavrin {

Session::Session() : qv::Node("Session") {}

void Session::dist_ok() {
  if (!logged_in()) return;
  _dist_pid = _pid;
  _dist_tok = _token;
}

}  // namespace qavrin

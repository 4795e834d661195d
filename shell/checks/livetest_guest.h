// LivetestGuest ("--guestlive"): the device's guest identity on a real server. It starts on a device where no
// account is signed in and whose guest identity is new (under three days old). It sees the guest made with
// its coins locked, checks names, is refused an account of its own while the guest is new, signs in with the
// one-time website code of "--code=" (merging the guest into the account) and sees the same code refused a
// second time.
//
// Every wait has the mode's budget (15 s) and is judged by the check after it; no step is skipped after a
// failure.
#pragma once

#include <string_view>

#include "shell/checks/check_node.h"

namespace qavrin {

class LivetestGuest : public CheckNode {
 public:
  // A first name that the server holds as taken (the driver makes that account), one that is free there, and
  // a password that is not one digit four times.
  static constexpr std::string_view TAKEN_NAME = "נועה";
  static constexpr std::string_view FREE_NAME = "תמרלי";
  static constexpr std::string_view PASSWORD = "2468";

  LivetestGuest() : CheckNode("LivetestGuest", CheckNode::GUEST_LIVE) {}

 protected:
  qv::Task<> _run() override;
};

}  // namespace qavrin

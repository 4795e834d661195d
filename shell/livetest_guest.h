// LivetestGuest ("--guestlive"): the device's guest identity on a real server. It starts on a device where no
// account is signed in and whose guest identity is new (under three days old). It sees the guest made with
// its coins locked, checks names, is refused an account of its own while the guest is new, signs in with the
// one-time website code of "--code=" (merging the guest into the account) and sees the same code refused a
// second time.
//
// Every wait is WAIT_S and is judged by the check after it; no step is skipped after a failure.
#pragma once

#include <string_view>

#include "shell/live_check.h"

namespace qavrin {

class LivetestGuest : public LiveCheck {
 public:
  static constexpr double WAIT_S = 15.0;
  static constexpr double LIMIT_S = 300.0;
  // A first name that the server holds as taken (the driver makes that account), one that is free there, and
  // a password that is not one digit four times.
  static constexpr std::string_view TAKEN_NAME = "נועה";
  static constexpr std::string_view FREE_NAME = "תמרלי";
  static constexpr std::string_view PASSWORD = "2468";

  LivetestGuest() : LiveCheck(WAIT_S, LIMIT_S, 0.0) {}

 protected:
  qv::Task<> _run() override;
};

}  // namespace qavrin

// LivetestAvatar ("--avatarlive"): a real guest's avatar on a real server. It starts on a device where no
// account is signed in, so the shell makes (or reuses) the guest identity at start-up, and it ends signed in
// to the account whose one-time website code "--code=" hands it.
//
// It edits a real guest's avatar, sees its hair and skin come back after a hub reconnect while
// its outfit stays on the device only, then signs in with the code and sees the device's outfit go up to the
// account and come back after another reconnect.//
// Every wait is WAIT_S and is judged by the check after it; no step is skipped after a failure.
#pragma once

#include <string>
#include <string_view>

#include "shell/live_check.h"

namespace qavrin {

class LivetestAvatar : public LiveCheck {
 public:
  static constexpr double WAIT_S = 15.0;
  static constexpr double LIMIT_S = 300.0;
  // The editor's controls, pressed in this order.
  static constexpr std::string_view EDIT[] = {"Hair_ponytail", "HairC_5",     "Tab_skin",
                                              "Skin_6",        "Tab_clothes", "Layer_shoes",
                                              "Item_none",     "Layer_top",   "Item_sweater"};

  LivetestAvatar() : LiveCheck(WAIT_S, LIMIT_S, 0.0) {}

 protected:
  qv::Task<> _run() override;

 private:
  qv::Task<> _reconnect();
  qv::Task<> _edit();
};

}  // namespace qavrin

// LivetestAvatar ("--avatarlive"): a real guest's avatar on a real server. It starts on a device where no
// account is signed in, so the shell makes (or reuses) the guest identity at start-up, and it ends signed in
// to the account whose one-time website code "--code=" hands it.
//
// It edits a real guest's avatar, sees its hair and skin come back after a hub reconnect while
// its outfit stays on the device only, then signs in with the code and sees the device's outfit go up to the
// account and come back after another reconnect.//
// Every wait has the mode's budget (15 s) and is judged by the check after it; no step is skipped after a
// failure.
#pragma once

#include <string>
#include <string_view>

#include "shell/checks/check_node.h"

namespace qavrin {

class LivetestAvatar : public CheckNode {
 public:
  // The editor's controls, pressed in this order.
  static constexpr std::string_view EDIT[] = {"Hair_ponytail", "HairC_5",     "Tab_skin",
                                              "Skin_6",        "Tab_clothes", "Layer_shoes",
                                              "Item_none",     "Layer_top",   "Item_sweater"};

  LivetestAvatar() : CheckNode("LivetestAvatar", CheckNode::AVATAR_LIVE) {}

 protected:
  qv::Task<> _run() override;

 private:
  qv::Task<> _reconnect();
  qv::Task<> _edit();
};

}  // namespace qavrin

/*
 * Adds each live check's class to the global script registry under its run mode's constant, so
 * that mode and script name share one definition.
 */
#include "shell/live_checks.h"

#include <string>

#include "engine/core/script_registry.h"
#include "shell/livetest.h"
#include "shell/livetest_avatar.h"
#include "shell/livetest_guest.h"
#include "shell/run_mode.h"

namespace qavrin {

void register_live_checks() {
  qv::scripts().add<Livetest>(std::string(RunModes::FRIENDS_LIVE));
  qv::scripts().add<LivetestAvatar>(std::string(RunModes::AVATAR_LIVE));
  qv::scripts().add<LivetestGuest>(std::string(RunModes::GUEST_LIVE));
}

}  // namespace qavrin

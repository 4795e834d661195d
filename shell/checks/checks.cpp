/*
 * Adds the check classes to the process-wide script registry, each under its RunModes name. The
 * doll check goes through its own register_dolltest(), so that a test can register that single
 * mode without pulling in the live ones.
 */
#include "shell/checks/checks.h"

#include <string>

#include "engine/core/script_registry.h"
#include "shell/checks/dolltest.h"
#include "shell/checks/livetest.h"
#include "shell/checks/livetest_avatar.h"
#include "shell/checks/livetest_guest.h"
#include "shell/checks/livetest_party.h"
#include "shell/checks/selftest.h"
#include "shell/run_mode.h"

namespace qavrin {

void register_checks() {
  qv::scripts().add<Selftest>(std::string(RunModes::SHELL_TEST));
  qv::scripts().add<Livetest>(std::string(RunModes::FRIENDS_LIVE));
  qv::scripts().add<LivetestAvatar>(std::string(RunModes::AVATAR_LIVE));
  qv::scripts().add<LivetestGuest>(std::string(RunModes::GUEST_LIVE));
  qv::scripts().add<LivetestParty>(std::string(RunModes::PARTY_LIVE));
  register_dolltest();
}

}  // namespace qavrin

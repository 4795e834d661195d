#include "shell/checks/checks.h"

#include <string>

#include "engine/core/script_registry.h"
#include "shell/checks/dolltest.h"
#include "shell/checks/selftest.h"
#include "shell/run_mode.h"

namespace qavrin {

void register_checks() {
  qv::scripts().add<Selftest>(std::string(RunModes::SHELL_TEST));
  register_dolltest();
}

}  // namespace qavrin

#include "shell/checks/checks.h"

#include <string>

#include "engine/core/script_registry.h"
#include "shell/run_mode.h"

namespace qavrin {

void register_checks() {}

}  // namespace qavrin

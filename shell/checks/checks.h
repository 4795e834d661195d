// The check run modes of this build, registered in the script registry under the names the Shell makes them
// by (RunModes). The app calls this once before the first scene; a build that never calls it has no checks,
// and the Shell then ends a check option with exit code 1.
#pragma once

namespace qavrin {

void register_checks();

}  // namespace qavrin

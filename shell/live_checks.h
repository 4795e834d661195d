// The live checks' run modes ("--friendslive", "--avatarlive", "--guestlive"), registered under the script
// names that the Shell makes them by (run_mode.h). The app registers them once before its first frame.
#pragma once

namespace qavrin {

void register_live_checks();

}  // namespace qavrin

// The crater's rising lava as the lava game names it: the kit's Hazard (kit/rising_hazard.h), one class for
// the course scene and the self-check alike.
#pragma once

#include "kit/rising_hazard.h"

namespace qavrin::lava {

using qavrin::Hazard;
using qavrin::HazardPlayer;
using qavrin::HazardSetup;

}  // namespace qavrin::lava

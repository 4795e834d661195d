// The generators that tools/studio/generators.cpp lists, each in its own file.
#pragma once

#include "tools/studio/studio.h"

namespace qavrin::studio {

qv::Result<void> generate_island(Output& out);
qv::Result<void> generate_images(Output& out);
qv::Result<void> generate_lava(Output& out);
qv::Result<void> generate_figures(Output& out);
qv::Result<void> generate_clips(Output& out);
qv::Result<void> generate_placeholders(Output& out);

}  // namespace qavrin::studio

// The lava set.
#include "tools/studio/generators.h"

namespace qavrin::studio {

qv::Result<void> generate_lava(Output&) {
  return {};
}

}  // namespace qavrin::studio

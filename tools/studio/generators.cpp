// The studio's generators, one line each (see tools/studio/studio.h).
#include "tools/studio/generators.h"

namespace qavrin::studio {

namespace {

// Each row holds a name, a description of what is made, and the function that makes it. The
// functions are declared in generators.h, and the rows keep this order for callers.
constexpr Generator GENERATORS[] = {
    {"island", "the island world: terrain, layout, sea, sand materials, world sounds, pack data",
     generate_island},
    {"images", "the home screen's and the party screens' icons", generate_images},
    {"lava", "the lava course: crater pieces, stones, road, far volcano, flag, course data", generate_lava},
    {"figures", "the two bodies with the face atlas, the garments and the hair made for each",
     generate_figures},
    {"clips", "the children's clip files, and the baked clips of the kit", generate_clips},
    {"placeholders", "the kit's placeholder characters, dressed and with their clips", generate_placeholders},
};

}  // namespace

// The view stays valid for the whole run, because the table has static storage.
std::span<const Generator> generators() {
  return GENERATORS;
}

}  // namespace qavrin::studio

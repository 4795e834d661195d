// The eighteen garments of the outfit, made for one body: each a skinned tube or several over the body's own
// sweeps, a little outside its skin, following the weights of the skin beneath it. A garment knows the body
// triangles it covers (its hide mask), carries "_TRIM" (1 on cuffs, collars, bands and stripes, 0 on the main
// cloth) and, for socks, "_FOOT" (1 on the part below the ankle that shoes hide).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kit/mesh_fingerprint.h"
#include "tools/studio/body.h"

namespace qavrin::studio {

struct Garment {
  std::string key;
  FigureMesh mesh;
  HideMask mask{0};
  std::uint32_t color = 0;  // the item's default main colour, 0xRRGGBB
  std::uint32_t trim = 0;   // the colour its trim shows in pictures
};

// The item keys in the order of the outfit's list.
std::span<const std::string_view> garment_keys();

// An unknown key gives a garment without triangles.
Garment make_garment(const Body& body, std::string_view key);

}  // namespace qavrin::studio

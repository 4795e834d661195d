// SeaParams: the validator of a sea description, the small JSON document that gives a world's sea its
// colours, depth bands, foam, ripple and caustics, the swash along the shore and one to six waves.
//
// parse() accepts the whole document or refuses it with one Hebrew message naming the first fault. A number
// counts only when it is a JSON number (never a bool or a numeric text), finite and inside its range.
//   {"ok": true, "look": the sea look, "waves": the wave list or null}
//   {"ok": false, "error": the message}
// The sea look holds only what the description gave: "colors" (name -> 0xRRGGBB), "depth" (band ->
// [low, high]), "foam", "ripple", "caustics", "swash_spread", "swash_period_s", "swash_m"; the sea surface
// fills in the rest. The wave list holds {"dx", "dz", "lambda", "a", "q", "p"} per wave, the direction as
// given (Waves normalises it).
#pragma once

#include "engine/core/json.h"

namespace qavrin::SeaParams {

inline constexpr double SEA_MAX_AMP_SUM = 0.15;   // metres, over all waves
inline constexpr double SEA_MAX_STEEP_SUM = 0.7;  // sum of q * 2*pi * a / lambda over all waves

// Never throws, never logs, keeps nothing.
qv::Json parse(const qv::Json& description);

}  // namespace qavrin::SeaParams

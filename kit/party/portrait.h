// Portrait: the player's own doll rendered into a square picture with a transparent background, for the me
// seat of the lobby and the Join chip of the entry screen. The doll given is copied, never touched; the copy
// stands in a little world of its own (its lights, its camera), so nothing of the game's scene shows.
//
//   PtDraw::Tex tex = co_await Portrait::from_doll(this, doll);
//   if (tex && is_inside_tree()) set_my_portrait(tex);
#pragma once

#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/scene3d/node3d.h"
#include "kit/party/pt_draw.h"

namespace qavrin::Portrait {

inline constexpr int DEFAULT_SIZE = 256;
inline constexpr int MAX_SIZE = 1024;
inline constexpr int FRAMES = 4;  // frames rendered before the picture is read
inline constexpr float FOV_DEG = 28;
inline constexpr float EYE_Y = 0.66f;
inline constexpr float EYE_Z = 3.4f;
inline constexpr float STAND_POSE_S = 0.2f;

// Awaited over FRAMES frames of `host`'s tree. None at once for a missing host or doll, a host outside the
// tree, or a size outside 1..MAX_SIZE; none for an empty render. Ends without a value, touching nothing, when
// the host is freed meanwhile (the coroutine is bound to it). Needs a current GL context.
qv::Task<PtDraw::Tex> from_doll(qv::Node* host, const qv::scene3d::Node3D* doll, int size = DEFAULT_SIZE);

}  // namespace qavrin::Portrait

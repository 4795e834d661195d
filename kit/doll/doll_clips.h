// DollClips: fits clips made for one reference figure to the skeleton of the doll that plays them. The
// hips' travel is scaled to the body's height, calm idle clips are re-centred on the body's own rest pose
// (and keep a fifth of their leg motion), the arms hang relaxed at the sides in the calmest ones, and legs
// that the body's rest pose spreads apart are straightened in the re-centred clips.
//
// Each clip is adapted once: it carries the mark "body_adapted" in its metadata afterwards, so running
// process again on a library adapts only clips added since.
//
// Skeleton axes: y up, z toward the doll's front, x toward its left side (where the "Left" bones are).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <string_view>

#include "engine/scene3d/animation_library.h"
#include "engine/scene3d/skeleton3d.h"

namespace qavrin::doll {

struct ClipInfo {
  float base_k = 1.0f;        // hips scale
  glm::vec3 rest_hips{0.0f};  // after any raise for straightened legs
  bool relaxed = false;       // relaxed arms made for at least one side
};

class DollClips {
 public:
  DollClips() = delete;

  static constexpr float LEG_DAMP = 0.2f;
  static constexpr float ARM_OUT_DEG = 7.0f;
  static constexpr float CLIP_HIPS_REF = 40.19f;
  static constexpr const char* MARK = "body_adapted";

  // Changes the library's clips in place (each edited clip becomes this library's own). Bone tracks are
  // found by the bone name after the ':' of their path.
  static ClipInfo process(qv::scene3d::AnimationLibrary& library, const qv::scene3d::Skeleton3D& skeleton,
                          float arm_out_deg = ARM_OUT_DEG);

  // The rotation that turns unit u into unit v the short way. Opposite vectors turn half a circle about a
  // fixed axis perpendicular to u, so the result never depends on rounding noise.
  static glm::quat arc(glm::vec3 u, glm::vec3 v);
  // The mean of rotations as one rotation (signs aligned with the first); the first when they cancel out.
  static glm::quat mean_rotation(const glm::quat* keys, int count);
};

}  // namespace qavrin::doll

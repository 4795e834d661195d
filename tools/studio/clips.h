// The children's clips, defined as poses over time on the body rig and sampled into tracks.
//
// The content host's clip files ("clips-a", the overlay "clips-fix", "clips-swim", "clips-breast",
// "clips-talk") animate joint nodes named after the bones, with the hips' position in the units of the clips'
// reference figure: the doll scales it by its body's hips height (hips rest height / 40.19 x 0.93), so a
// clip file stores the body's hips height divided by that factor. The app's own copies (the baked clips and
// the placeholder models) store the body's units as they are.
//
// "jumpFlat" and "jump" share one timeline: crouch from 1.03 s, take-off at 1.4 s, touch-down at 2.25 s,
// standing again at 3.0 s; "jumpFlat" stays on the ground's height, "jump" rises in between.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/studio/figure_glb.h"
#include "tools/studio/pose.h"

namespace qavrin::studio {

inline constexpr float CLIP_HIPS_REF = 40.19f;
inline constexpr float CLIP_FPS = 30.0f;

struct ClipDef {
  std::string name;
  float length_s = 1;
  bool loop = true;
  std::function<Pose(const Rig&, float t)> pose;
  // Only these bones' rotations are written (an overlay); empty: every bone that moves, and the hips.
  std::vector<std::string> only_bones{};
};

// "clips-a", "clips-fix", "clips-swim", "clips-breast", "clips-talk".
std::span<const std::string_view> clip_files();
std::vector<ClipDef> clip_file(std::string_view file);

// The hips scale a clip file stores for the body rig: 1 / (hips rest height / CLIP_HIPS_REF x 0.93).
float clip_file_hips_scale(const Rig& rig);

// Samples a clip at CLIP_FPS (and at its end) into tracks: rotations of every bone that moves (or of
// only_bones), and the hips' translation scaled by hips_scale (absent from overlays).
GlbAnimation sample_clip(const ClipDef& clip, const Rig& rig, float hips_scale);

// The rig with every joint's translation multiplied by k (the clips' reference figure).
Rig scaled_rig(const Rig& rig, float k);

}  // namespace qavrin::studio

/*
 * Fits an animation library to one skeleton in two stages. DollClips::process first measures the
 * body into a Setup: local rest rotations, relaxed arm poses, straightened legs, the raised hips
 * position and the scale that follows from it. adapt then rewrites each clip that does not carry
 * the mark yet, reading that Setup without changing it. The measuring must be finished before the
 * first clip is touched, because straighten_leg replaces entries in the rest map and the scale
 * depends on the height it returns.
 */
#include "kit/doll/doll_clips.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_access.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace qavrin::doll {

namespace {

using qv::scene3d::Animation;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::Skeleton3D;
using qv::scene3d::TrackKind;

constexpr std::array<std::string_view, 13> REST_CENTER = {
    "stand",   "stand2",      "look",    "lookAround",   "think",  "shy",    "tilt",
    "mxBored", "mxHappyIdle", "mxThink", "mxArmStretch", "mxYawn", "mxShrug"};
// These get the same hips treatment, but only the bones in LEGS are re-centred, so the gesture of
// the upper body stays as recorded.
constexpr std::array<std::string_view, 4> LEG_ONLY = {"wave", "waveBoth", "mxWave", "mxClap"};
constexpr std::array<std::string_view, 5> RELAXED_ARMS = {"stand", "stand2", "look", "lookAround", "tilt"};
constexpr std::array<std::string_view, 3> ARMS = {"Arm", "ForeArm", "Hand"};
constexpr std::array<std::string_view, 9> LEGS = {"Hips",     "LeftUpLeg",   "LeftLeg",
                                                  "LeftFoot", "LeftToeBase", "RightUpLeg",
                                                  "RightLeg", "RightFoot",   "RightToeBase"};

// Shorter than this, a bone's offset has no direction: the side is left as it is.
constexpr float MIN_LENGTH = 1e-6f;

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_arm_bone(std::string_view bone) {
  for (std::string_view side : {"Left", "Right"}) {
    if (bone.starts_with(side) && in(ARMS, bone.substr(side.size()))) return true;
  }
  return false;
}

glm::quat world_rest_rotation(const Skeleton3D& skel, int bone) {
  if (bone < 0) return glm::quat(1, 0, 0, 0);
  glm::mat3 m(skel.global_rest(bone));
  // Orthonormalise (Gram-Schmidt on the columns) so scaled rests still give a pure rotation.
  glm::vec3 x = glm::normalize(m[0]);
  glm::vec3 y = glm::normalize(m[1] - glm::dot(m[1], x) * x);
  glm::vec3 z = glm::cross(x, y);
  if (glm::dot(z, m[2]) < 0.0f) z = -z;
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

glm::vec3 rest_position(const Skeleton3D& skel, int bone) {
  return glm::vec3(skel.global_rest(bone)[3]);
}

// The direction from a to b, or none when they coincide.
std::optional<glm::vec3> direction(glm::vec3 a, glm::vec3 b) {
  glm::vec3 d = b - a;
  float len = glm::length(d);
  if (!(len > MIN_LENGTH)) return std::nullopt;
  return d / len;
}

float sign_or(float v, float fallback) {
  return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : fallback);
}

struct Relaxed {
  std::string bone;
  glm::quat rotation;
};

struct Setup {
  std::map<std::string, glm::quat, std::less<>> rest;  // local rest rotation by bone name
  std::vector<Relaxed> relaxed;
  glm::vec3 rest_hips{0.0f};
  float base_k = 1.0f;
};

// Works in skeleton space, then converts to local rotations. Adds three poses or none: a missing
// bone, an arm without a parent or two joints at one point leaves the side out.
void relax_arm(const Skeleton3D& skel, std::string_view side, float arm_out_rad, Setup& s) {
  std::string name(side);
  int arm = skel.find_bone(name + "Arm");
  int fore = skel.find_bone(name + "ForeArm");
  int hand = skel.find_bone(name + "Hand");
  if (arm < 0 || fore < 0 || hand < 0 || skel.bone_parent(arm) < 0) return;
  glm::vec3 pa = rest_position(skel, arm), pf = rest_position(skel, fore), ph = rest_position(skel, hand);
  auto da = direction(pa, pf);
  auto df = direction(pf, ph);
  if (!da || !df) return;
  const bool left = side == "Left";
  float sx = sign_or(da->x, left ? 1.0f : -1.0f);
  glm::quat r =
      DollClips::arc(*da, glm::normalize(glm::vec3(sx * std::sin(0.12f), -std::cos(0.12f), std::sin(0.07f))));
  // A positive turn about z takes a hanging arm toward +x, the left side, so the right arm needs
  // the negative angle. With 7 degrees on top of the 0.12 rad above, the upper arm ends about 14
  // degrees from vertical.
  glm::quat out = glm::angleAxis(left ? arm_out_rad : -arm_out_rad, glm::vec3(0, 0, 1));
  glm::quat wa = out * r * world_rest_rotation(skel, arm);
  // The swing of the upper arm carries the forearm along, so r2 starts from the carried direction
  // and adds just the bend at the elbow.
  glm::vec3 df2 = r * *df;
  glm::quat r2 = DollClips::arc(
      glm::normalize(df2), glm::normalize(glm::vec3(sx * std::sin(0.05f), -std::cos(0.2f), std::sin(0.2f))));
  glm::quat wf = out * r2 * r * world_rest_rotation(skel, fore);
  glm::quat parent = world_rest_rotation(skel, skel.bone_parent(arm));
  s.relaxed.push_back({name + "Arm", glm::normalize(glm::inverse(parent) * wa)});
  // The forearm is made local to the arm in its new pose, wa, not to the arm's rest.
  s.relaxed.push_back({name + "ForeArm", glm::normalize(glm::inverse(wa) * wf)});
  s.relaxed.push_back({name + "Hand", skel.bone_rest(hand).rotation});
}

// The height the hips gain when this side's leg is straightened, or none when it is not.
std::optional<float> straighten_leg(const Skeleton3D& skel, std::string_view side, Setup& s) {
  std::string name(side);
  int up = skel.find_bone(name + "UpLeg");
  int leg = skel.find_bone(name + "Leg");
  int foot = skel.find_bone(name + "Foot");
  if (up < 0 || leg < 0 || foot < 0 || skel.bone_parent(up) < 0) return std::nullopt;
  glm::vec3 pu = rest_position(skel, up), pl = rest_position(skel, leg), pf = rest_position(skel, foot);
  auto du = direction(pu, pl);
  if (!du) return std::nullopt;
  float lt = glm::length(pl - pu);
  // The lean from vertical seen from the front, ignoring z; up to 0.09 rad, about 5 degrees, the
  // leg stays as it is. An offset of (0.08, -0.3) leans 0.26 rad and is straightened.
  if (!(std::atan2(std::abs(du->x), -du->y) > 0.09f)) return std::nullopt;
  auto dl = direction(pl, pf);
  if (!dl) return std::nullopt;
  float ls = glm::length(pf - pl);
  float sgn = sign_or(du->x, 1.0f);
  glm::vec3 tu(sgn * std::sin(0.035f), -std::cos(0.035f), 0.0f);
  glm::quat rl = DollClips::arc(*du, tu);
  glm::vec3 tl(sgn * std::sin(0.02f), -std::cos(0.02f), 0.0f);
  glm::quat rl2 = DollClips::arc(glm::normalize(rl * *dl), tl);
  glm::quat wu = rl * world_rest_rotation(skel, up);
  glm::quat wl = rl2 * rl * world_rest_rotation(skel, leg);
  glm::quat parent = world_rest_rotation(skel, skel.bone_parent(up));
  s.rest[name + "UpLeg"] = glm::normalize(glm::inverse(parent) * wu);
  s.rest[name + "Leg"] = glm::normalize(glm::inverse(wu) * wl);
  // The foot cancels the new shin rotation and so keeps its rest orientation in skeleton space.
  s.rest[name + "Foot"] = glm::normalize(glm::inverse(wl) * world_rest_rotation(skel, foot));
  // New height of the hip joint over the foot minus the old one. For a thigh of 0.3105, a shin of
  // 0.3 and an old height of 0.6 this gives about 0.0102.
  return lt * std::cos(0.035f) + ls * std::cos(0.02f) - (pu.y - pf.y);
}

// Each key becomes rest * inverse(mean) * key: the clip's average pose lands on the rest pose and
// only the deviation from it survives. Bones the skeleton lacks, arm bones and tracks without keys
// are left alone.
void recentre_rotations(Animation& clip, const Setup& s, bool leg_only) {
  const glm::quat identity(1, 0, 0, 0);
  for (int i = 0; i < clip.track_count(); ++i) {
    auto& track = clip.track(i);
    if (track.kind() != TrackKind::Rotation || track.key_count() == 0) continue;
    std::string_view bone = track.bone_name();
    auto rest = s.rest.find(bone);
    if (rest == s.rest.end() || is_arm_bone(bone)) continue;
    bool leg = in(LEGS, bone);
    if (leg_only && !leg) continue;
    std::vector<glm::quat> keys(static_cast<std::size_t>(track.key_count()));
    for (int k = 0; k < track.key_count(); ++k)
      keys[static_cast<std::size_t>(k)] = track.key_rotation(k);
    glm::quat m_inv = glm::inverse(DollClips::mean_rotation(keys.data(), track.key_count()));
    for (int k = 0; k < track.key_count(); ++k) {
      glm::quat d = m_inv * keys[static_cast<std::size_t>(k)];
      // Moving four fifths of the way to identity leaves LEG_DAMP of the turn, so keys 0.2 rad
      // apart end up 0.04 apart.
      if (leg) d = glm::slerp(d, identity, 1.0f - DollClips::LEG_DAMP);
      track.set_key_value(k, glm::normalize(rest->second * d));
    }
  }
}

// The node part of a clip's bone tracks, up to and with the ':' (the same for every bone of one doll).
std::string bone_track_prefix(const Animation& clip, const std::string& fallback) {
  for (int i = 0; i < clip.track_count(); ++i) {
    const std::string& path = clip.track(i).path();
    if (auto colon = path.find(':'); colon != std::string::npos) return path.substr(0, colon + 1);
  }
  return fallback;
}

void adapt(Animation& clip, std::string_view name, const Setup& s, const std::string& fallback_prefix) {
  const bool leg_only = in(LEG_ONLY, name);
  const bool recentre = leg_only || in(REST_CENTER, name);
  // Taken before any track is removed, as the arm tracks may be the only ones that show the
  // prefix.
  const std::string prefix = bone_track_prefix(clip, fallback_prefix);
  if (int h = clip.find_track(prefix + "Hips", TrackKind::Position);
      h >= 0 && clip.track(h).key_count() > 0) {
    auto& track = clip.track(h);
    const int n = track.key_count();
    if (recentre) {
      glm::dvec3 sum(0.0);
      for (int k = 0; k < n; ++k)
        sum += glm::dvec3(track.key_vec3(k));
      glm::vec3 mean(sum / static_cast<double>(n));
      for (int k = 0; k < n; ++k) {
        track.set_key_value(k, s.rest_hips + (track.key_vec3(k) - mean) * s.base_k * DollClips::LEG_DAMP);
      }
    } else {
      for (int k = 0; k < n; ++k)
        track.set_key_value(k, track.key_vec3(k) * s.base_k);
    }
  }
  if (recentre) recentre_rotations(clip, s, leg_only);
  if (in(RELAXED_ARMS, name) && !s.relaxed.empty()) {
    // Backwards, so that a removal does not shift tracks still to be visited. Both sides are
    // cleared even if just one has relaxed poses.
    for (int i = clip.track_count() - 1; i >= 0; --i) {
      if (clip.track(i).kind() == TrackKind::Rotation && is_arm_bone(clip.track(i).bone_name())) {
        clip.remove_track(i);
      }
    }
    for (const Relaxed& r : s.relaxed) {
      auto& track = clip.add_track(TrackKind::Rotation, prefix + r.bone);
      track.add_key(0.0f, r.rotation);
      track.add_key(clip.length_s(), r.rotation);
    }
  }
}

}  // namespace

// Both vectors must be unit length. (1 + cos a, sin a * axis) points the same way as the
// half-angle quaternion, so normalising it is enough; for a right angle it is (1, axis), which
// becomes (0.707, 0.707 * axis).
glm::quat DollClips::arc(glm::vec3 u, glm::vec3 v) {
  float d = glm::dot(u, v);
  if (d >= 1.0f - 1e-7f) return glm::quat(1, 0, 0, 0);
  // Near opposite, 1 + d and the cross product both go to zero, and normalising them would amplify
  // rounding error.
  if (d <= -1.0f + 1e-6f) {
    // Half a turn about an axis perpendicular to u: its cross with x, or with y when u lies along x.
    glm::vec3 axis = glm::cross(u, glm::vec3(1, 0, 0));
    if (glm::length(axis) < 1e-3f) axis = glm::cross(u, glm::vec3(0, 1, 0));
    axis = glm::normalize(axis);
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  glm::vec3 c = glm::cross(u, v);
  return glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z));
}

glm::quat DollClips::mean_rotation(const glm::quat* keys, int count) {
  if (count <= 0 || !(glm::length(keys[0]) > 1e-6f)) return glm::quat(1, 0, 0, 0);
  glm::dvec4 first(keys[0].x, keys[0].y, keys[0].z, keys[0].w);
  glm::dvec4 sum(0.0);
  for (int k = 0; k < count; ++k) {
    glm::dvec4 q(keys[k].x, keys[k].y, keys[k].z, keys[k].w);
    // q and -q are the same rotation; unaligned they would cancel in the sum.
    sum += glm::dot(q, first) < 0.0 ? -q : q;
  }
  double len = glm::length(sum);
  // Aligned signs can still cancel (keys spread round the sphere): no mean, so the first key stands for it.
  if (!(len > 1e-6 * count)) return glm::normalize(keys[0]);
  sum /= len;
  return glm::quat(static_cast<float>(sum.w), static_cast<float>(sum.x), static_cast<float>(sum.y),
                   static_cast<float>(sum.z));
}

ClipInfo DollClips::process(AnimationLibrary& library, const Skeleton3D& skeleton, float arm_out_deg) {
  Setup s;
  for (int b = 0; b < skeleton.bone_count(); ++b)
    s.rest.emplace(skeleton.bone_name(b), skeleton.bone_rest(b).rotation);
  if (int hips = skeleton.find_bone("Hips"); hips >= 0) s.rest_hips = skeleton.bone_rest(hips).position;

  const float arm_out = glm::radians(arm_out_deg);
  std::vector<float> drops;
  for (std::string_view side : {"Left", "Right"}) {
    relax_arm(skeleton, side, arm_out, s);
    if (auto drop = straighten_leg(skeleton, side, s)) drops.push_back(*drop);
  }
  if (!drops.empty()) {
    float sum = 0.0f;
    for (float d : drops)
      sum += d;
    // Done before base_k, which must see the raised height. The average covers only straightened
    // sides, so one spread leg counts in full.
    s.rest_hips.y += sum / static_cast<float>(drops.size());
  }
  // A rest height of 0.7 gives 0.7 / 40.19 * 0.93, about 0.0162, which takes a recorded hips
  // height of 42 to 0.68. Without a positive height the clips keep their scale.
  s.base_k = s.rest_hips.y > 0.0f ? s.rest_hips.y / CLIP_HIPS_REF * 0.93f : 1.0f;

  const std::string prefix = "Armature/" + skeleton.name() + ":";
  for (const std::string& name : library.animation_names()) {
    const Animation* clip = library.animation(name);
    // The mark is read through the const clip, because animation_for_edit makes the clip this
    // library's own even if nothing changes.
    if (!clip || clip->meta().contains(MARK)) continue;
    Animation* edit = library.animation_for_edit(name);
    adapt(*edit, name, s, prefix);
    // Without the mark a second run would scale the hips again.
    edit->meta()[MARK] = true;
  }
  return {s.base_k, s.rest_hips, !s.relaxed.empty()};
}

}  // namespace qavrin::doll

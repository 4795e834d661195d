/*
 * Builds each clip as a function from time to a pose and samples it into keyframe tracks.
 * clip_file picks the ClipDefs for a file name; their callables lead to pose functions such as
 * gait, jump or gesture. Those compute joint angles from sines or keys and hand them to a Poser,
 * which turns them into rotations of named bones. sample_clip calls the function at each key time
 * and splits the poses into one track per bone. No state is kept between calls, so times can be
 * sampled in any order.
 */
#include "tools/studio/clips.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qavrin::studio {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float DEG = PI / 180.0f;
// An elevation of 50° leaves the upper arm unturned. It pairs with the 40° below level in arm's
// rest direction (90 - 50), so the two must change together.
constexpr float REST_ARM_ELEVATION = 50.0f * DEG;  // the rest pose's arms, up from hanging
constexpr std::array<std::string_view, 5> FILES = {"clips-a", "clips-fix", "clips-swim", "clips-breast",
                                                   "clips-talk"};

float smooth(float x) {
  // The clamp lets callers pass times outside a window: before it the result is 0, after it 1. The
  // slope is zero at both ends, so motions start and stop gently.
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// The pose language of the clips: limbs by swings and bends, in radians, sides +1 (left) and -1 (right).
class Poser {
 public:
  explicit Poser(const Rig& rig) : _b(rig) {}

  static std::string side(float s, std::string_view bone) {
    return std::string(s > 0 ? "Left" : "Right") + std::string(bone);
  }

  // elevation: from hanging (0) through level (pi/2) to straight up (pi), in the body's frontal plane;
  // swing: forward about the shoulder line; elbow: the forearm's bend toward the front.
  Poser& arm(float s, float elevation, float swing, float elbow, float wrist = 0) {
    // The lift is relative to the rest pose and mirrored by s, since a positive turn about z
    // raises the left arm (+x) but lowers the right. Hanging, elevation 0, is -50° on the left and
    // +50° on the right.
    const glm::quat lift = glm::angleAxis(s * (elevation - REST_ARM_ELEVATION), glm::vec3(0, 0, 1));
    // The lift acts first, then the swing about the x axis. A level arm lies along that axis, so
    // there the swing twists it instead of carrying it forward.
    _b.rot(side(s, "Arm"), glm::angleAxis(-swing, glm::vec3(1, 0, 0)) * lift);
    const glm::vec3 rest(s * std::cos(40.0f * DEG), -std::sin(40.0f * DEG), 0);
    // Crossing the rest direction with forward (+z) gives an axis about which a positive angle
    // bends the forearm to the front on both sides, so elbow and wrist need no mirroring.
    const glm::vec3 hinge = glm::normalize(glm::cross(rest, glm::vec3(0, 0, 1)));
    _b.rot(side(s, "ForeArm"), glm::angleAxis(elbow, hinge));
    _b.rot(side(s, "Hand"), glm::angleAxis(wrist, hinge));
    return *this;
  }
  Poser& shoulder(float s, float raise) {
    _b.rot(side(s, "Shoulder"), glm::angleAxis(s * raise, glm::vec3(0, 0, 1)));
    return *this;
  }
  // thigh: forward swing; knee: the shin's bend back; foot: toes down.
  Poser& leg(float s, float thigh, float knee, float foot, float spread = 0) {
    // The spread comes before the swing and is mirrored by s, so a positive value moves either leg
    // outward.
    _b.rot(side(s, "UpLeg"),
           glm::angleAxis(-thigh, glm::vec3(1, 0, 0)) * glm::angleAxis(s * spread, glm::vec3(0, 0, 1)));
    _b.rot(side(s, "Leg"), glm::angleAxis(knee, glm::vec3(1, 0, 0)));
    _b.rot(side(s, "Foot"), glm::angleAxis(foot, glm::vec3(1, 0, 0)));
    return *this;
  }
  // Forward lean, turn (toward the left for positive) and side bend, spread over the three spine bones.
  Poser& spine(float lean, float turn = 0, float bend = 0) {
    for (const char* b : {"Spine", "Spine1", "Spine2"})
      _b.rot(b, euler(lean / 3, turn / 3, bend / 3));
    return *this;
  }
  Poser& head(float nod, float turn = 0, float tilt = 0) {
    _b.rot("Neck", euler(nod * 0.35f, turn * 0.4f, tilt * 0.3f));
    _b.rot("Head", euler(nod * 0.65f, turn * 0.6f, tilt * 0.7f));
    return *this;
  }
  Poser& hips(glm::vec3 offset, float pitch = 0, float yaw = 0, float roll = 0) {
    _b.hips(offset);
    _b.rot("Hips", euler(pitch, yaw, roll));
    return *this;
  }
  Pose pose() const { return _b.pose(); }

 private:
  PoseBuilder _b;
};

// A relaxed standing pose that clips start from and return to.
Poser standing(const Rig& rig) {
  Poser p(rig);
  p.arm(1, 7 * DEG, 0.02f, 0.18f).arm(-1, 7 * DEG, 0.02f, 0.18f);
  return p;
}

// Period in seconds, angles in radians, bob and sway in the rig's length units. The constants
// below fill the fields by position, so a field inserted midway shifts the values after it.
struct Gait {
  float period, thigh, knee_base, knee_swing, arm, elbow, elbow_swing, lean, bob, sway, twist;
  bool run;
};

Pose gait(const Rig& rig, const Gait& g, float t, bool lively_arms) {
  const float p = 2 * PI * t / g.period;
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    const float ph = s > 0 ? p : p + PI;
    const float thigh = g.thigh * std::sin(ph);
    // The knee folds most shortly before ph reaches 0, while the thigh is coming forward. The
    // clamp is needed because pow of a negative base with exponent 1.5 is NaN.
    const float flex = std::pow(std::max(0.0f, std::cos(ph + (g.run ? 0.4f : 0.6f))), 1.5f);
    const float stance = g.run ? 0.25f * std::max(0.0f, std::sin(ph + PI * 0.5f)) : 0.0f;
    const float knee = g.knee_base + g.knee_swing * flex + stance;
    const float toe_off = 0.32f * std::pow(std::max(0.0f, -std::sin(ph)), 2.0f);
    const float heel = -0.18f * std::pow(std::max(0.0f, std::sin(ph)), 2.0f);
    // The shin tilts toes-down by knee - thigh, and the foot takes back 70 % of that. Toe-off then
    // adds up to 0.32 rad while the thigh is behind; heel lifts the toes while it is ahead.
    pose.leg(s, thigh, knee, 0.7f * (thigh - knee) + toe_off + heel);
    const float swing = -g.arm * std::sin(ph);
    // The extra bend reaches elbow_swing at the front end of the swing: WALK goes from 0.20 to
    // 0.50 rad. The bound on the divisor prevents a division by zero for a gait without arm swing.
    const float elbow =
        g.elbow + (lively_arms ? g.elbow_swing * std::max(0.0f, swing) / std::max(g.arm, 0.01f) : 0.0f);
    pose.arm(s, 8 * DEG, swing, elbow, lively_arms ? -0.15f * std::sin(ph + 0.8f) : 0.0f);
  }
  const float twist = g.twist * std::sin(p);
  pose.spine(g.lean, twist);
  pose.head(-g.lean * 0.7f, -twist * 0.8f);
  // The hips bob twice a cycle, once per step. A walk is highest as the legs pass each other (p =
  // 0 and PI); a run flips the sign and is lowest there.
  const float up = g.run ? -g.bob * std::cos(2 * p) : g.bob * std::cos(2 * p);
  pose.hips({-g.sway * std::cos(p), up, 0}, 0, -twist * 0.6f, 0.04f * std::cos(p));
  return pose.pose();
}

const Gait WALK{1.2f, 0.30f, 0.08f, 0.75f, 0.35f, 0.20f, 0.30f, 0.04f, 1.1f, 1.0f, 0.10f, false};
const Gait WALK_D{0.9f, 0.42f, 0.10f, 0.95f, 0.50f, 0.25f, 0.35f, 0.08f, 1.5f, 0.8f, 0.14f, false};
const Gait RUN_D{0.72f, 0.50f, 0.25f, 1.30f, 0.60f, 1.15f, 0.25f, 0.16f, 2.0f, 0.5f, 0.18f, true};
const Gait RUN{0.56f, 0.72f, 0.30f, 1.70f, 0.85f, 1.35f, 0.25f, 0.28f, 2.8f, 0.4f, 0.24f, true};

// The period must equal the clip length in clip_file, 3.2 s, or the loop jumps at its seam. The
// sines run at p or 2p, so they complete whole cycles. cheer, fall and swim_crawl depend on their
// clip lengths in the same way.
Pose stand(const Rig& rig, float t) {
  const float p = 2 * PI * t / 3.2f;
  Poser pose = standing(rig);
  pose.arm(1, (7 + 1.5f * std::sin(p)) * DEG, 0.02f, 0.18f)
      .arm(-1, (7 + 1.5f * std::sin(p)) * DEG, 0.02f, 0.18f);
  pose.leg(1, 0.02f, 0.04f, -0.02f).leg(-1, 0.02f, 0.04f, -0.02f);
  pose.spine(0.02f * std::sin(p), 0.03f * std::sin(p + 1), 0.02f * std::sin(p));
  pose.head(0.04f * std::sin(2 * p), 0.10f * std::sin(p), 0.03f * std::sin(p + 2));
  pose.hips({0.5f * std::sin(p), -0.2f * (1 - std::cos(2 * p)), 0}, 0, 0.03f * std::sin(p),
            -0.02f * std::sin(p));
  return pose.pose();
}

Pose cheer(const Rig& rig, float t) {
  const float p = 2 * PI * t / 1.0f;
  const float bounce = 0.5f - 0.5f * std::cos(p);
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    pose.arm(s, (152 + 12 * std::sin(2 * p + (s > 0 ? 0 : 1.2f))) * DEG, 0.25f,
             0.25f + 0.2f * std::sin(2 * p), 0.2f);
    pose.leg(s, 0.18f * bounce, 0.4f * bounce, -0.2f * bounce);
    pose.shoulder(s, 0.12f);
  }
  pose.spine(-0.08f, 0, 0.04f * std::sin(p));
  pose.head(-0.22f, 0.08f * std::sin(p), 0.06f * std::sin(p));
  pose.hips({0, -3.2f * bounce, 0});
  return pose.pose();
}

Pose fall(const Rig& rig, float t) {
  const float p = 2 * PI * t / 0.8f;
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    const float ph = s > 0 ? p : p + PI;
    pose.arm(s, (120 + 18 * std::sin(ph)) * DEG, 0.25f * std::sin(ph + 0.5f), 0.45f + 0.2f * std::sin(ph));
    pose.leg(s, 0.35f + 0.22f * std::sin(ph), 0.65f + 0.25f * std::sin(ph + 1), 0.15f);
  }
  pose.spine(-0.12f, 0.05f * std::sin(p));
  pose.head(-0.25f, 0, 0.05f * std::sin(p));
  return pose.pose();
}

// The jump's marks and the pose parameters between them: crouch (knees and hips down), arms (swing and
// lift), tuck (legs drawn up in the air).
struct JumpKey {
  float t, crouch, swing, lift, tuck;
};
// Times must start at 0 and strictly increase, since jump divides by the gap between neighbours.
// lift is in degrees, swing in radians; a negative crouch stretches the body past standing.
constexpr JumpKey JUMP_KEYS[] = {
    {0.00f, 0.00f, 0.0f, 7, 0},     {0.60f, 0.05f, 0.10f, 8, 0},  {1.03f, 0.10f, 0.0f, 8, 0},
    {1.40f, 1.00f, -0.9f, 22, 0},   {1.55f, -0.12f, 1.6f, 40, 0}, {1.85f, 0.00f, 1.4f, 60, 1},
    {2.15f, 0.00f, 0.8f, 35, 0.2f}, {2.25f, 0.30f, 0.6f, 30, 0},  {2.45f, 0.85f, 0.4f, 25, 0},
    {3.00f, 0.00f, 0.0f, 7, 0},
};

Pose jump(const Rig& rig, float t, bool rises) {
  JumpKey k = JUMP_KEYS[0];
  for (std::size_t i = 1; i < std::size(JUMP_KEYS); ++i) {
    const JumpKey& a = JUMP_KEYS[i - 1];
    const JumpKey& b = JUMP_KEYS[i];
    // The first key at or after t closes the segment. At t = 2.35, halfway from 2.25 to 2.45, w is
    // 0.5 and crouch is (0.30 + 0.85) / 2 = 0.575. Past the last key, k stays at that key.
    if (t <= b.t) {
      const float w = smooth((t - a.t) / (b.t - a.t));
      k = {t, a.crouch + (b.crouch - a.crouch) * w, a.swing + (b.swing - a.swing) * w,
           a.lift + (b.lift - a.lift) * w, a.tuck + (b.tuck - a.tuck) * w};
      break;
    }
    k = b;
  }
  Poser pose(rig);
  const float c = k.crouch;
  for (float s : {1.0f, -1.0f}) {
    const float thigh = 0.75f * c + 0.9f * k.tuck, knee = 1.4f * std::max(c, 0.0f) + 1.3f * k.tuck;
    const float foot = c >= 0 ? 0.65f * (thigh - knee) : -0.8f * c;
    pose.leg(s, thigh, knee, foot);
    pose.arm(s, k.lift * DEG, k.swing, 0.25f + 0.3f * std::max(0.0f, k.swing));
  }
  pose.spine(0.35f * std::max(c, 0.0f) + 0.15f * k.tuck);
  pose.head(-0.2f * std::max(c, 0.0f) - 0.1f * k.tuck);
  float up = -14.0f * c;
  // The flight is half a sine over 0.85 s, peaking at t = 1.825. Its limits repeat the times of
  // the 1.40 and 2.25 keys and must move with them.
  if (rises && t > 1.4f && t < 2.25f) up += 32.0f * std::sin(PI * (t - 1.4f) / 0.85f);
  // The stretch at 1.55 s would otherwise lift the hips by 0.12 x 14 = 1.68 even in the flat jump.
  if (!rises) up = std::min(up, 0.0f);
  pose.hips({0, up, 0});
  return pose.pose();
}

// Swimming: the body lies forward in the water from the hips.
Pose swim_crawl(const Rig& rig, float t) {
  const float T = 1.4f, p = 2 * PI * t / T;
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    // The arm turns a full circle: over the back out of the water, then pulling under the body.
    const float a = -(p + (s > 0 ? 0 : PI));
    const float recover = std::max(0.0f, std::sin(-a));
    pose.arm(s, 12 * DEG, a, 0.2f + 0.9f * recover);
    const float kick = 0.22f * std::sin(2 * p + (s > 0 ? 0 : PI));
    pose.leg(s, kick, 0.25f + 0.15f * std::sin(2 * p + (s > 0 ? 1 : 1 + PI)), 0.6f);
  }
  const float breathe = std::pow(std::max(0.0f, std::sin(p)), 4.0f);
  pose.spine(0.05f, 0.12f * std::sin(p));
  pose.head(-0.95f, 0.55f * breathe);
  pose.hips({0, 0, 0}, 1.2f, 0, 0.12f * std::sin(p));
  return pose.pose();
}

// The caller passes the clip's own length as period. vigour scales the arm strokes and the
// bobbing, not the legs.
Pose swim_idle(const Rig& rig, float t, float period, float vigour) {
  const float p = 2 * PI * t / period;
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    const float ph = s > 0 ? p : p + PI;
    pose.arm(s, (50 + 10 * vigour * std::sin(p)) * DEG, 0.35f + 0.3f * vigour * std::sin(p + 0.5f), 0.5f,
             0.2f * std::sin(p));
    pose.leg(s, 0.55f + 0.3f * std::sin(ph), 0.95f + 0.35f * std::sin(ph + 1.2f), 0.4f, 0.15f);
  }
  pose.spine(0.1f);
  pose.head(-0.15f, 0.1f * std::sin(p * 0.5f));
  pose.hips({0, 1.2f * vigour * std::sin(2 * p), 0}, 0.18f);
  return pose.pose();
}

Pose swim_breast(const Rig& rig, float t) {
  const float T = 1.6f, x = std::fmod(t / T, 1.0f);
  // Phases: pull (arms sweep out and in) 0..0.4, recover and kick 0.4..0.6, glide 0.6..1.
  const float pull = smooth(x / 0.25f) * (1 - smooth((x - 0.25f) / 0.2f));
  const float in = smooth((x - 0.2f) / 0.15f) * (1 - smooth((x - 0.42f) / 0.15f));
  // At 1 the legs are drawn up, knees at 1.85 rad; the thrust is the fall back to 0 between x =
  // 0.5 and 0.62.
  const float kick = smooth((x - 0.3f) / 0.15f) * (1 - smooth((x - 0.5f) / 0.12f));
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    // Without pull or in, the arms stretch overhead at 165°. At x = 0.25 pull is 1 and in about
    // 0.26, giving 165 - 55 - 13 = 97°.
    const float elevation = (165 - 55 * pull - 50 * in) * DEG;
    pose.arm(s, elevation, 0.2f + 1.1f * in, 0.15f + 1.6f * in);
    pose.leg(s, 0.1f + 0.7f * kick, 0.15f + 1.7f * kick, 0.7f - 0.9f * kick, 0.1f + 0.35f * kick);
  }
  pose.spine(-0.1f * in);
  pose.head(-0.7f - 0.35f * in);
  pose.hips({0, 2.5f * in, 0}, 1.15f - 0.25f * in);
  return pose.pose();
}

// A gesture over a standing pose: it rises over the first 0.35 s and settles back over the last 0.45 s.
float envelope(float t, float length) {
  // A length of at least 0.8 s is needed to reach 1 in between. talkA, 2.2 s long, holds its full
  // gesture from 0.35 s to 1.75 s.
  return smooth(t / 0.35f) * (1 - smooth((t - (length - 0.45f)) / 0.45f));
}

struct Gesture {
  std::string_view name;
  float length;
  // The right arm (s = -1) and the left (s = +1) as elevation, swing and elbow at full gesture; the beat
  // adds an up-and-down of the forearm; look turns the head (positive: to its left).
  float left[3], right[3];
  float beat, look, nod, shrug;
};

// In each arm's triple the elevation is in degrees, the rest in radians. Arms at 9 stay down and
// get no beat, which needs more than 12. gesture also compares the names explainF and explainNod,
// so renaming those changes their motion.
constexpr Gesture GESTURES[] = {
    {"talkA", 2.2f, {35, 0.9f, 1.3f}, {35, 0.9f, 1.3f}, 0.25f, 0, 0.12f, 0},
    {"talkB", 2.4f, {9, 0.05f, 0.2f}, {70, 0.8f, 1.4f}, 0.35f, -0.15f, 0.08f, 0},
    {"talkC", 2.4f, {9, 0.05f, 0.2f}, {85, 0.35f, 0.1f}, 0.0f, -0.55f, 0, 0},
    {"talkD", 2.4f, {85, 0.35f, 0.1f}, {9, 0.05f, 0.2f}, 0.0f, 0.55f, 0, 0},
    {"talkE", 2.0f, {28, 0.5f, 1.5f}, {28, 0.5f, 1.5f}, 0.0f, 0, -0.05f, 0.25f},
    {"talkF", 2.6f, {20, 0.7f, 1.2f}, {45, 1.1f, 1.0f}, 0.45f, 0.1f, 0.1f, 0},
    {"explainA", 2.6f, {9, 0.05f, 0.2f}, {30, 0.8f, 1.5f}, 0.2f, 0, 0.06f, 0},
    {"explainB", 2.8f, {62, 0.6f, 0.5f}, {9, 0.05f, 0.2f}, 0.1f, 0.4f, 0, 0},
    {"explainC", 2.8f, {9, 0.05f, 0.2f}, {62, 0.6f, 0.5f}, 0.1f, -0.4f, 0, 0},
    {"explainD", 2.6f, {30, 0.8f, 1.4f}, {30, 0.8f, 1.4f}, 0.3f, 0, 0.08f, 0},
    {"explainE", 3.0f, {9, 0.05f, 0.2f}, {20, 0.75f, 2.4f}, 0.0f, -0.1f, -0.12f, 0},
    {"explainF", 2.8f, {9, 0.05f, 0.2f}, {55, 1.0f, 0.4f}, 0.0f, -0.2f, 0, 0},
    {"explainNod", 1.6f, {9, 0.05f, 0.2f}, {9, 0.05f, 0.2f}, 0.0f, 0, 0.3f, 0},
};

Pose gesture(const Rig& rig, const Gesture& g, float t) {
  const float e = envelope(t, g.length);
  const float beat = std::sin(2 * PI * t / 0.6f);
  const float relaxed[3] = {7, 0.02f, 0.18f};
  Poser pose(rig);
  for (float s : {1.0f, -1.0f}) {
    const float* to = s > 0 ? g.left : g.right;
    const float lift = relaxed[0] + (to[0] - relaxed[0]) * e;
    const float swing = relaxed[1] + (to[1] - relaxed[1]) * e;
    float elbow = relaxed[2] + (to[2] - relaxed[2]) * e;
    if (to[0] > 12) elbow += g.beat * e * beat;
    float swing_sweep = 0;
    // Sweeps the right arm back, most at mid-clip: at t = 1.4 the swing is 1.0 - 0.6 = 0.4.
    if (g.name == "explainF" && s < 0) swing_sweep = -0.6f * e * std::sin(PI * t / g.length);
    pose.arm(s, lift * DEG, swing + swing_sweep, elbow, -0.3f * e);
    pose.shoulder(s, g.shrug * e);
  }
  const float nod = g.name == "explainNod" ? g.nod * std::sin(2 * PI * t / 0.8f) * e : g.nod * e * beat;
  pose.head(nod, g.look * e, 0.05f * e);
  pose.spine(0.03f * e, 0.3f * g.look * e);
  return pose.pose();
}

std::vector<std::string> arm_bones() {
  std::vector<std::string> out;
  for (const char* s : {"Left", "Right"}) {
    for (const char* b : {"Arm", "ForeArm", "Hand"})
      out.push_back(std::string(s) + b);
  }
  return out;
}

}  // namespace

std::span<const std::string_view> clip_files() {
  return FILES;
}

// A name that matches no branch yields an empty list, not an error.
std::vector<ClipDef> clip_file(std::string_view file) {
  std::vector<ClipDef> out;
  auto gait_clip = [](std::string name, const Gait& g, bool lively) {
    // The gait is captured by value, so the ClipDef does not depend on the caller's Gait.
    return ClipDef{std::move(name), g.period, true,
                   [g, lively](const Rig& r, float t) { return gait(r, g, t, lively); }};
  };
  if (file == "clips-a") {
    out.push_back({"stand", 3.2f, true, stand});
    out.push_back(gait_clip("walk", WALK, false));
    out.push_back(gait_clip("run", RUN, false));
    out.push_back({"jump", 3.0f, false, [](const Rig& r, float t) { return jump(r, t, true); }});
    out.push_back({"jumpFlat", 3.0f, false, [](const Rig& r, float t) { return jump(r, t, false); }});
    out.push_back({"fall", 0.8f, true, fall});
    out.push_back({"cheer", 1.0f, true, cheer});
    out.push_back(gait_clip("walkD", WALK_D, false));
    out.push_back(gait_clip("runD", RUN_D, false));
  } else if (file == "clips-fix") {
    // The arms' follow-through: elbows that bend as the arm swings forward, and hands that trail.
    for (auto [name, g] : {std::pair{"walk", WALK}, {"run", RUN}, {"walkD", WALK_D}, {"runD", RUN_D}}) {
      ClipDef c = gait_clip(name, g, true);
      c.only_bones = arm_bones();
      out.push_back(std::move(c));
    }
  } else if (file == "clips-swim") {
    out.push_back({"swimFwd", 1.4f, true, swim_crawl});
    out.push_back(
        {"swimIdle", 2.4f, true, [](const Rig& r, float t) { return swim_idle(r, t, 2.4f, 0.5f); }});
  } else if (file == "clips-breast") {
    out.push_back({"swimBreast", 1.6f, true, swim_breast});
    out.push_back(
        {"swimTread", 2.0f, true, [](const Rig& r, float t) { return swim_idle(r, t, 2.0f, 1.0f); }});
  } else if (file == "clips-talk") {
    for (const Gesture& g : GESTURES) {
      // The captured reference stays valid because GESTURES has static storage.
      out.push_back(
          {std::string(g.name), g.length, false, [&g](const Rig& r, float t) { return gesture(r, g, t); }});
    }
  }
  return out;
}

float clip_file_hips_scale(const Rig& rig) {
  const float rest_y = rig.bones.front().local.y;
  // The rest height cancels out once sample_clip multiplies by this: hips at rest are stored at
  // 40.19 / 0.93, about 43.2, for any rig. The first bone must be the hips, with a nonzero height.
  return 1.0f / (rest_y / CLIP_HIPS_REF * 0.93f);
}

Rig scaled_rig(const Rig& rig, float k) {
  Rig out = rig;
  for (Bone& b : out.bones)
    b.local *= k;
  return out;
}

GlbAnimation sample_clip(const ClipDef& clip, const Rig& rig, float hips_scale) {
  std::vector<float> times;
  // The subtraction keeps rounding from adding a step: 1.2 s gives 36 steps. The run's 0.56 s
  // gives ceil(16.8) = 17, and its last key is cut from 0.567 to 0.56. Even a tiny length gets two
  // keys.
  const int steps = std::max(1, static_cast<int>(std::ceil(clip.length_s * CLIP_FPS - 1e-3f)));
  for (int i = 0; i <= steps; ++i)
    times.push_back(std::min(clip.length_s, static_cast<float>(i) / CLIP_FPS));
  std::vector<Pose> poses;
  for (float t : times)
    poses.push_back(clip.pose(rig, t));

  GlbAnimation anim{clip.name, {}};
  if (clip.only_bones.empty()) {
    GlbTrack hips{0, TrackPath::Translation, times, {}};
    // Poses hold offsets from rest while the track holds positions, hence the sum before scaling.
    for (const Pose& p : poses)
      hips.values.push_back(glm::vec4((rig.bones.front().local + p.hips) * hips_scale, 0));
    anim.tracks.push_back(std::move(hips));
  }
  for (std::size_t b = 0; b < rig.bones.size(); ++b) {
    const std::string& name = rig.bones[b].name;
    if (!clip.only_bones.empty() &&
        std::find(clip.only_bones.begin(), clip.only_bones.end(), name) == clip.only_bones.end()) {
      continue;
    }
    GlbTrack track{static_cast<int>(b), TrackPath::Rotation, times, {}};
    bool moves = false;
    glm::quat prev(1, 0, 0, 0);
    for (const Pose& p : poses) {
      glm::quat q = p.rot[b];
      if (glm::dot(q, prev) < 0) q = -q;  // one hemisphere, so keys blend the short way
      prev = q;
      // w is the cosine of half the angle, so the limit is a turn of about half a degree from
      // rest. A bone that stays within it gets no track, except in an overlay.
      if (std::abs(q.w) < 0.99999f) moves = true;
      track.values.push_back({q.x, q.y, q.z, q.w});
    }
    if (moves || !clip.only_bones.empty()) anim.tracks.push_back(std::move(track));
  }
  return anim;
}

}  // namespace qavrin::studio

/*
 * Recolours a doll's skin and runs the eye and mouth pictures on its face. Mesh preparation gives
 * each vertex a rig-space position with a skin mask and smooths normals in a height band, while a
 * chosen colour becomes a ratio and a base tone for the shader material. Face then holds those
 * materials and, on each update, advances its expression, wink and blink timers, moves three
 * faders and pushes their state as shader parameters. Bodies without a measured entry get no tone
 * and no material, so callers must handle an empty result.
 */
#include "kit/doll/doll_skin.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/render/image.h"
#include "engine/render/shader.h"
#include "engine/render/srgb.h"

namespace qavrin::doll {

namespace {

using qv::render::ShaderMaterial;
using qv::render::StandardMaterial;
using qv::render::Texture;

struct BodyEntry {
  std::string_view id;
  BodySkin skin;
};

// Only this body's texture was measured for the skin shader; others keep plain materials.
const std::array<BodyEntry, 1> BODIES = {{{"ng9ze",
                                           {{0.7537f, 0.5055f, 0.3975f},
                                            0.5761f,
                                            1.3f,
                                            {-0.08369f, 1.12937f, 0.06135f, 0.05399f},
                                            {0.0835f, 1.1297f, 0.06135f, 0.05399f},
                                            {0.00024f, 1.03259f, 0.06787f, 0.05973f},
                                            -0.005f}}}};

// Below this a colour counts as black: its chromaticity is undefined, so it is taken as grey.
constexpr double MIN_LUMINANCE = 1e-6;

// The weights are for linear light, not sRGB bytes, and add up to 1, so a grey's luminance equals
// its channel value.
double luminance(glm::dvec3 c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

glm::dvec3 linear_of(std::uint32_t rgb) {
  auto ch = [](std::uint32_t v) { return static_cast<double>(qv::render::srgb_to_linear(v / 255.0f)); };
  return {ch((rgb >> 16) & 0xFF), ch((rgb >> 8) & 0xFF), ch(rgb & 0xFF)};
}

// "Leg" must match whole while the other parts match as prefixes: "LeftHandIndex1" and
// "RightUpLeg" count, "LeftLegTwist" and "LeftShoulder" do not.
bool is_limb_joint(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("Left")) {
    rest = name.substr(4);
  } else if (name.starts_with("Right")) {
    rest = name.substr(5);
  } else {
    return false;
  }
  if (rest == "Leg") return true;
  for (std::string_view p : {"Arm", "ForeArm", "Hand", "UpLeg", "Foot", "ToeBase"}) {
    if (rest.starts_with(p)) return true;
  }
  return false;
}

struct HeightSpan {
  float lo = 0.0f;
  float hi = 0.0f;
  float scale = 1.0f;  // rig units per mesh unit
};

// Needs at least one position, as the first one seeds the span. A mesh from y = -1 to 1 with a rig
// height of 1.8 gets scale 0.9; the small floor keeps a flat mesh from dividing by zero.
HeightSpan height_span(std::span<const glm::vec3> positions, float rig_height) {
  HeightSpan s{positions[0].y, positions[0].y};
  for (const glm::vec3& p : positions) {
    s.lo = std::min(s.lo, p.y);
    s.hi = std::max(s.hi, p.y);
  }
  s.scale = rig_height / std::max(s.hi - s.lo, 0.000001f);
  return s;
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Edges that meet or cross give a hard step at e0 instead of a division by zero.
float smoothstep(float e0, float e1, float x) {
  float u = e1 > e0 ? clamp01((x - e0) / (e1 - e0)) : (x < e0 ? 0.0f : 1.0f);
  return u * u * (3.0f - 2.0f * u);
}

const Expression& expression_of(std::string_view name) {
  for (const Expression& e : EXPRESSIONS) {
    if (e.name == name) return e;
  }
  return EXPRESSIONS[0];
}

// O and U share a picture. Any other name, the empty one included, gives NO_VISEME, which hands
// the mouth back to the expression.
int viseme_of(std::string_view name) {
  if (name == "M") return MOUTH_FLAT;
  if (name == "A") return MOUTH_A;
  if (name == "E") return MOUTH_E;
  if (name == "O" || name == "U") return MOUTH_O;
  return NO_VISEME;
}

}  // namespace

// The pointer leads into the constant table, so callers may keep it and must not free it.
const BodySkin* DollSkin::body(std::string_view body_id) {
  for (const BodyEntry& e : BODIES) {
    if (e.id == body_id) return &e.skin;
  }
  return nullptr;
}

// One number serves as two things: below the table's size it picks a listed tone, from there on it
// is an RGB colour. So 1.9 picks entry 1, and 0x1FF8000 keeps its low 24 bits, 0xFF8000. Colours
// smaller than the table's size therefore cannot be given directly. Non-numbers, negatives and NaN
// get the default tone.
std::uint32_t DollSkin::skin_hex(const qv::Json& value) {
  const std::uint32_t fallback = SKIN_TONES[DEFAULT_SKIN];
  if (!value.is_number()) return fallback;
  double raw = value.get<double>();
  // Beyond 2^53 a double no longer holds every whole number: such a value names no colour.
  if (!(raw >= 0.0) || raw >= 9007199254740992.0) return fallback;
  double v = std::trunc(raw);
  if (v < static_cast<double>(SKIN_TONES.size())) return SKIN_TONES[static_cast<std::size_t>(v)];
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFu);
}

// Splits the wanted colour into chromaticity and brightness, keeps the first and pulls the second
// towards the measured skin with the power 0.65. The ratio turns the measured skin into the new
// base. For white, the reference luminance is about 0.55, so k is about 1.47 and each base channel
// about 0.81 rather than 1. Black gives k = 0, and so a zero ratio and base.
std::optional<DollSkin::Tone> DollSkin::tone(std::string_view body_id, std::uint32_t rgb) {
  const BodySkin* b = body(body_id);
  if (!b) return std::nullopt;
  glm::dvec3 ref(b->skin);
  glm::dvec3 t = linear_of(rgb & 0xFFFFFFu);
  double lr = luminance(ref);
  double lt = luminance(t);
  glm::dvec3 chroma = lt < MIN_LUMINANCE ? glm::dvec3(1.0) : t / lt;
  double k = std::pow(std::max(lt, 0.0) / lr, 0.65);
  glm::dvec3 ratio = chroma / (ref / lr) * k;
  return Tone{glm::vec3(ratio), glm::vec3(ref * ratio)};
}

// Returns one entry per vertex: the position in rig units, with y counted from the mesh's lowest
// point, and in w a mask from 0 to 1 that rises over the neck and limbs. No positions give an
// empty list.
std::vector<glm::vec4> DollSkin::custom_attr(const SkinVertices& v, std::span<const std::string> joint_names,
                                             float rig_height) {
  std::vector<glm::vec4> out;
  const std::size_t n = v.positions.size();
  if (n == 0) return out;
  HeightSpan hs = height_span(v.positions, rig_height);
  const float span = hs.hi - hs.lo;

  std::size_t per = 0;
  // Joint data is used only when it divides evenly among the vertices and has a weight for each
  // joint, for instance 4n of both for four per vertex. Otherwise per stays 0 and the mask comes
  // from the neck height alone.
  if (!v.joints.empty() && v.joints.size() % n == 0 && v.weights.size() == v.joints.size()) {
    per = v.joints.size() / n;
  }
  std::vector<char> limb(joint_names.size());
  for (std::size_t j = 0; j < joint_names.size(); ++j)
    limb[j] = is_limb_joint(joint_names[j]) ? 1 : 0;

  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const glm::vec3& p = v.positions[i];
    // A flat surface has no height to measure the neck by: it is all at the bottom.
    float f = span > 0.0f ? (p.y - hs.lo) / span : 0.0f;
    // Fades in over 2% of the height: 0 at 0.775, a half at 0.785, full from 0.795 upwards.
    float neck = clamp01((f - 0.775f) / 0.02f);
    float w = 0.0f;
    for (std::size_t k = 0; k < per; ++k) {
      float jf = v.joints[i * per + k];
      float wt = v.weights[i * per + k];
      // Tested before the cast to an index, since casting a NaN, negative or too large float is
      // undefined. The negated comparison is what catches NaN.
      if (!(jf >= 0.0f) || jf >= static_cast<float>(limb.size()) || !std::isfinite(wt)) continue;
      if (limb[static_cast<std::size_t>(jf)]) w += wt;
    }
    // A limb weight of 0.35 still gives 0, 0.525 a half and 0.7 the full mask. The larger of the
    // two wins, so a vertex needs only one reason to be covered.
    float mask = std::max(neck, clamp01((w - 0.35f) / 0.35f));
    out.emplace_back(p.x * hs.scale, (p.y - hs.lo) * hs.scale, p.z * hs.scale, mask);
  }
  return out;
}

// Blends the normals between y_lo and y_hi, heights in rig units above the lowest vertex, towards
// area-weighted ones summed across seams. Returns how many vertices were rewritten; empty
// positions or a normals list of another length change nothing and return 0.
int DollSkin::smooth_normals(std::span<const glm::vec3> positions, std::vector<glm::vec3>& normals,
                             std::span<const std::uint32_t> indices, float rig_height, float y_lo,
                             float y_hi) {
  const std::size_t n = positions.size();
  if (n == 0 || normals.size() != n) return 0;
  HeightSpan hs = height_span(positions, rig_height);

  // Split copies of one vertex along a seam share a group: equal positions at a 1/4000 grid. Only vertices
  // near the band can change or share a group with one that does (copies of one vertex lie within one grid
  // step of each other), so only they are grouped; the rest stay -1 and take no sums. Sorting the keys
  // groups them without a node per vertex.
  using Key = std::tuple<long long, long long, long long>;
  auto q = [](float c) { return std::llround(static_cast<double>(c) * 4000.0); };
  // Converts 0.001 mesh units, four grid steps, to rig units, because the keys are built in mesh
  // units while the band is in rig units.
  const float margin = 0.001f * hs.scale;
  const bool all = !std::isfinite(margin);
  std::vector<std::pair<Key, std::uint32_t>> keyed;
  for (std::size_t i = 0; i < n; ++i) {
    const glm::vec3& p = positions[i];
    const float ry = (p.y - hs.lo) * hs.scale;
    if (!all && (ry < y_lo - margin || ry > y_hi + margin)) continue;
    keyed.push_back({{q(p.x), q(p.y), q(p.z)}, static_cast<std::uint32_t>(i)});
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> group(n, -1);
  int groups = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    // During the loop groups is the current group's number, and the line after it turns the last
    // number into a count: keys A, A, B get 0, 0, 1 and end with 2 groups.
    if (k > 0 && keyed[k].first != keyed[k - 1].first) ++groups;
    group[keyed[k].second] = groups;
  }
  if (!keyed.empty()) ++groups;
  std::vector<glm::dvec3> sums(static_cast<std::size_t>(groups), glm::dvec3(0.0));
  // Without indices, each three vertices in a row form a triangle; a remainder of one or two is
  // ignored.
  const std::size_t corners = indices.empty() ? n : indices.size();
  for (std::size_t c = 0; c + 2 < corners; c += 3) {
    std::size_t i1 = indices.empty() ? c : indices[c];
    std::size_t i2 = indices.empty() ? c + 1 : indices[c + 1];
    std::size_t i3 = indices.empty() ? c + 2 : indices[c + 2];
    if (i1 >= n || i2 >= n || i3 >= n) continue;
    // One grouped corner is enough to keep a triangle, so faces that reach out of the band still
    // count towards the normals at its edge.
    if (group[i1] < 0 && group[i2] < 0 && group[i3] < 0) continue;
    glm::dvec3 p1(positions[i1]), p2(positions[i2]), p3(positions[i3]);
    // Outward for our counter-clockwise front faces; not normalised, so larger triangles weigh more.
    glm::dvec3 face = glm::cross(p2 - p1, p3 - p1);
    for (std::size_t v : {i1, i2, i3})
      if (group[v] >= 0) sums[static_cast<std::size_t>(group[v])] += face;
  }
  std::vector<glm::vec3> out = normals;
  int changed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float ry = (positions[i].y - hs.lo) * hs.scale;
    if (ry < y_lo || ry > y_hi || group[i] < 0) continue;
    glm::dvec3 sum = sums[static_cast<std::size_t>(group[i])];
    double len = glm::length(sum);
    // Faces that cancel out give no direction, so the old normal stays; the negated form also
    // stops a NaN length.
    if (!(len >= 1e-9)) continue;
    // Full strength in the middle, fading over 0.02 at both ends so no crease shows where the band
    // stops: 0.01 above y_lo the weight is a half. In a band narrower than 0.04 the two fades
    // overlap and the weight never reaches 1.
    float w = smoothstep(y_lo, y_lo + 0.02f, ry) * (1.0f - smoothstep(y_hi - 0.02f, y_hi, ry));
    glm::vec3 mixed = glm::mix(normals[i], glm::vec3(sum / len), w);
    float ml = glm::length(mixed);
    // Two opposed normals can blend to zero length; the summed face direction then stands in.
    out[i] = ml > 0.0f && std::isfinite(ml) ? mixed / ml : glm::vec3(sum / len);
    ++changed;
  }
  normals = std::move(out);
  return changed;
}

// Returns null for an unmeasured body or a shader that fails to load. Textures are taken over only
// from a StandardMaterial; a null base or another kind simply leaves them out.
std::shared_ptr<ShaderMaterial> DollSkin::make_material(const ShaderMaterial* base, std::string_view body_id,
                                                        std::uint32_t tone_rgb, float shrink,
                                                        std::shared_ptr<Texture> atlas) {
  const BodySkin* b = body(body_id);
  if (!b) return nullptr;
  auto shader = qv::render::Shader::load(SHADER_PATH);
  if (!shader) return nullptr;
  auto mat = std::make_shared<ShaderMaterial>(*shader);
  if (const auto* std_base = dynamic_cast<const StandardMaterial*>(base)) {
    if (const auto* tex = std_base->param_as<std::shared_ptr<Texture>>("u_albedo_tex"); tex && *tex) {
      mat->set_param("albedo_tex", *tex);
    }
    if (const auto* tex = std_base->param_as<std::shared_ptr<Texture>>("u_normal_tex"); tex && *tex) {
      mat->set_param("normal_tex", *tex);
    }
  }
  // These flags read back what was set just above, so they must follow the texture copies.
  mat->set_param("u_has_albedo", mat->has_param("albedo_tex"));
  mat->set_param("u_has_normal", mat->has_param("normal_tex"));
  // tone() is empty only for an unknown body, which the check at the top has already turned away.
  Tone t = *tone(body_id, tone_rgb);
  mat->set_param("u_ratio", t.ratio);
  mat->set_param("u_base", t.base);
  mat->set_param("u_suit_lum", b->suit_lum);
  mat->set_param("grow", shrink);
  mat->set_param("ex_l", b->eye_l);
  mat->set_param("ex_r", b->eye_r);
  mat->set_param("ex_m", b->mouth);
  mat->set_param("ex_z", b->z);
  // Must be set before the next line moves the atlas away and leaves the pointer null.
  mat->set_param("u_has_atlas", atlas != nullptr);
  if (atlas) mat->set_param("ex_tex", std::move(atlas));
  // Until the face's first push nothing is shown from the atlas.
  mat->set_param("ex_on", 0.0f);
  return mat;
}

std::shared_ptr<Texture> DollSkin::atlas_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  auto image = qv::render::decode_image(bytes);
  if (!image) return nullptr;
  return Texture::create(qv::render::TextureImage::from_image(*image),
                         {qv::render::TextureFilter::Linear, qv::render::TextureWrap::Clamp});
}

// Starts a fade to a new picture; asking again for the current target does not restart it. Turning
// to 3 during a fade from 1 to 2 keeps 1 as the start at t = 0.3, but starts from 2 at t = 0.7.
void Fader::set_to(int index, float d) {
  if (index == b) return;
  if (t > 0.0f && t <= 0.5f) {
    // Less than half way: the picture on screen is still mostly the old start.
  } else {
    a = b;
  }
  b = index;
  t = 0.0f;
  // The floor keeps update() from dividing by zero.
  dur = std::max(0.001f, d);
}

// A finished fade folds back to a == b with t = 0, which is the resting state the first test looks
// for.
void Fader::update(float dt) {
  if (a == b) {
    t = 0.0f;
    return;
  }
  t = std::min(1.0f, t + dt / dur);
  if (t >= 1.0f) {
    a = b;
    t = 0.0f;
  }
}

Face::Face(std::vector<std::shared_ptr<ShaderMaterial>> mats, bool ready, std::uint32_t seed)
    : _mats(std::move(mats)), _ready(ready), _rng(seed) {
  _blink_next = 1.5f + 3.0f * draw();
}

const Expression& Face::current() const {
  return expression_of(_expression);
}

// Sets both eye targets by rank: a wink on its own side beats the rest, then the expression's
// picture, and a blink shows only where the expression has none (-1). Phases 1 and 3 use the
// half-closed picture, phase 2 the closed one. Must be called after any change to expression, wink
// or blink phase.
void Face::choose_eyes() {
  int eyes = current().eyes;
  int left = eyes;
  int right = eyes;
  if (_blink_phase != 0 && eyes == -1) {
    left = right = _blink_phase == 2 ? EYE_CLOSED : EYE_HALF;
  }
  if (_wink == "L") left = EYE_CLOSED;
  if (_wink == "R") right = EYE_CLOSED;
  float d = _blink_phase != 0 ? 0.03f : 0.07f;
  _left.set_to(left, d);
  _right.set_to(right, d);
}

void Face::choose_mouth() {
  if (_viseme != NO_VISEME) {
    _mouth.set_to(_viseme, 0.045f);
  } else {
    _mouth.set_to(current().mouth, 0.09f);
  }
}

// An unknown name leaves the current expression and its timer alone. A positive time makes
// update() fall back to "neutral" when it runs out; zero or less holds the expression until the
// next call.
void Face::set_expression(std::string_view name, float seconds) {
  bool known = false;
  for (const Expression& e : EXPRESSIONS)
    known = known || e.name == name;
  if (!known) return;
  _expression = std::string(name);
  _expr_left = seconds > 0.0f ? seconds : 0.0f;
  choose_eyes();
  choose_mouth();
}

void Face::set_viseme(std::string_view name) {
  _viseme = viseme_of(name);
  choose_mouth();
}

void Face::blink() {
  if (_blink_phase != 0) return;
  _blink_phase = 1;
  _blink_time = 0.0f;
  choose_eyes();
}

// A side other than "L" or "R" closes no eye, yet still holds off automatic blinks until its time
// is up. With zero seconds the next update() ends the wink.
void Face::wink(std::string_view side, float seconds) {
  _wink = std::string(side);
  _wink_left = seconds;
  choose_eyes();
}

// Timers run first and may pick new targets, then the faders move, then the result is pushed, so a
// change made here already shows in the same frame. A face that is not ready does nothing.
void Face::update(float dt, bool blink_on) {
  if (!_ready) return;
  if (_expr_left > 0.0f) {
    _expr_left -= dt;
    if (_expr_left <= 0.0f) {
      _expr_left = 0.0f;
      set_expression("neutral");
    }
  }
  if (!_wink.empty() || _wink_left > 0.0f) {
    _wink_left -= dt;
    if (_wink_left <= 0.0f) {
      _wink.clear();
      _wink_left = 0.0f;
      choose_eyes();
    }
  }
  if (_blink_phase != 0) {
    _blink_time += dt;
    float length = _blink_phase == 2 ? 0.075f : 0.04f;
    // A hair of slack so that frames which add up to a phase's length end it on that frame.
    if (_blink_time >= length - 1e-6f) {
      _blink_time = 0.0f;
      // Runs 1, 2, 3 and back to 0, about 0.155 s in all. At most one phase ends per update and
      // the time left over is dropped, so a long frame stretches the blink.
      _blink_phase = (_blink_phase + 1) % 4;
      choose_eyes();
    }
  } else if (auto_blink && blink_on) {
    _blink_next -= dt;
    if (_blink_next <= 0.0f) {
      // Drawn anew even when the blink below is held back, so the next try comes after a full wait
      // and not on the following frame.
      _blink_next = 2.0f + 4.0f * draw();
      bool wink_on = !_wink.empty() || _wink_left > 0.0f;
      if (current().eyes == -1 && !wink_on) blink();
    }
  }
  _left.update(dt);
  _right.update(dt);
  _mouth.update(dt);

  // Left eye, right eye, mouth: a, b and t must keep the same order, as each component describes
  // one fader.
  glm::vec3 a(_left.a, _right.a, _mouth.a);
  glm::vec3 b(_left.b, _right.b, _mouth.b);
  glm::vec3 t(_left.t, _right.t, _mouth.t);
  // A negative index means no picture. Looking at both ends of each fade keeps the layer on while
  // a picture fades out to nothing, until the fader settles.
  bool on = _left.a >= 0 || _right.a >= 0 || _mouth.a >= 0 || _left.b >= 0 || _right.b >= 0 || _mouth.b >= 0;
  for (const auto& m : _mats) {
    if (!m) continue;
    m->set_param("ex_a", a);
    m->set_param("ex_b", b);
    m->set_param("ex_t", t);
    m->set_param("ex_on", on ? 1.0f : 0.0f);
  }
}

}  // namespace qavrin::doll

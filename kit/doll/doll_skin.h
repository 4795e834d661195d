// DollSkin: the skin side of a doll. The palette of skin tones a child picks from, the skin data of each
// body model that carries the skin shader, the colour maths that turns a tone into the shader's tint, the
// per-vertex values the shader reads from the body mesh, smoothing of normals in a height band, the skin
// material and the face atlas. Face drives the face of a skin-shaded doll: expressions, visemes, blinks and
// winks, each eye and the mouth cross-fading between atlas pictures through its own Fader.
//
// Looks come from other players' devices, so every input here may be anything: a colour that is black or
// absurd, a mesh that is flat, joint data that does not match its vertices. None of them gives a NaN, reads
// past an array, or throws.
#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace qavrin::doll {

// From lightest to darkest; a look's "skin" is an index into it.
inline constexpr std::array<std::uint32_t, 10> SKIN_TONES = {
    0xFFF0E6, 0xFFE3CF, 0xF7CFAE, 0xEDBB92, 0xE5AC82, 0xD49A6A, 0xC88F5E, 0x9A6844, 0x7D5233, 0x5A3A24};
inline constexpr int DEFAULT_SKIN = 2;

// What the skin shader needs of one body model.
struct BodySkin {
  glm::vec3 skin;   // reference colour of the body's own texture, linear
  float suit_lum;   // handed to the shader as it is
  float height;     // rig height (m) the mesh is scaled to for the per-vertex values
  glm::vec4 eye_l;  // face regions: centre x, centre height, two extents (rig units)
  glm::vec4 eye_r;
  glm::vec4 mouth;
  float z;  // depth offset of the face regions
};

// Atlas pictures; -1 is none.
enum Eye : int { EYE_HALF, EYE_CLOSED, EYE_HAPPY, EYE_SURPRISED, EYE_SAD, EYE_SHY };
enum Mouth : int { MOUTH_SMILE, MOUTH_FLAT, MOUTH_SAD, MOUTH_LAUGH, MOUTH_OH, MOUTH_A, MOUTH_E, MOUTH_O };
inline constexpr int NO_VISEME = -2;

struct Expression {
  std::string_view name;
  int eyes;
  int mouth;
};
inline constexpr std::array<Expression, 7> EXPRESSIONS = {{{"neutral", -1, -1},
                                                           {"happy", EYE_HAPPY, MOUTH_SMILE},
                                                           {"surprised", EYE_SURPRISED, MOUTH_OH},
                                                           {"sad", EYE_SAD, MOUTH_SAD},
                                                           {"shy", EYE_SHY, -1},
                                                           {"laugh", EYE_HAPPY, MOUTH_LAUGH},
                                                           {"sleep", EYE_CLOSED, -1}}};

// The vertex arrays of a body surface as the skin maths reads them. Joints and weights are flat, the same
// number of influences per vertex; either may be empty.
struct SkinVertices {
  std::span<const glm::vec3> positions;
  std::span<const float> joints{};
  std::span<const float> weights{};
};

class DollSkin {
 public:
  DollSkin() = delete;

  static const BodySkin* body(std::string_view body_id);
  static bool supported(std::string_view body_id) { return body(body_id) != nullptr; }

  // A look's "skin": a number from 0 up to (not including) 10, truncated, is a tone index; a whole number
  // from 10 to 0xFFFFFF is a colour as it is, a larger one gives its low 24 bits; anything else (absent, a
  // text, a negative number, NaN, a number too large to be whole) gives the default tone.
  static std::uint32_t skin_hex(const qv::Json& value);

  struct Tone {
    glm::vec3 ratio;
    glm::vec3 base;
  };
  // The shader's tint of a colour on a body; none for a body without skin data.
  static std::optional<Tone> tone(std::string_view body_id, std::uint32_t rgb);

  // Four floats per vertex: the vertex in rig units up from its lowest point, and a mask that is 1 on head,
  // neck and limbs. Joint data whose length is not a whole multiple of the vertex count, or whose weights do
  // not match the joints, is left out (the mask then comes from the height alone).
  static std::vector<glm::vec4> custom_attr(const SkinVertices& vertices,
                                            std::span<const std::string> joint_names, float rig_height);

  // Smooths the normals of the vertices in the rig-height band [y_lo, y_hi] across seams, toward the summed
  // face normals of counter-clockwise triangles; returns how many changed. Triangles with an index past the
  // vertices are skipped; no indices reads the vertices three by three.
  static int smooth_normals(std::span<const glm::vec3> positions, std::vector<glm::vec3>& normals,
                            std::span<const std::uint32_t> indices, float rig_height, float y_lo, float y_hi);

  // The skin shader's material; none for a body without skin data.
  static std::shared_ptr<qv::render::ShaderMaterial> make_material(
      const qv::render::ShaderMaterial* base, std::string_view body_id, std::uint32_t tone_rgb, float shrink,
      std::shared_ptr<qv::render::Texture> atlas);
  static std::shared_ptr<qv::render::Texture> atlas_from_bytes(std::span<const std::uint8_t> bytes);

  static constexpr const char* SHADER_PATH = "kit/shaders/doll_skin.glsl";
};

// One picture fading into the next.
struct Fader {
  int a = -1;
  int b = -1;
  float t = 0.0f;
  float dur = 0.08f;

  void set_to(int index, float d = 0.08f);
  void update(float dt);
};

class Face {
 public:
  Face(std::vector<std::shared_ptr<qv::render::ShaderMaterial>> mats, bool ready, std::uint32_t seed = 0);

  bool ready() const { return _ready; }
  bool auto_blink = true;
  const std::string& expression() const { return _expression; }

  void set_expression(std::string_view name, float seconds = 0.0f);
  void set_viseme(std::string_view name);
  void blink();
  void wink(std::string_view side, float seconds = 0.38f);
  void update(float dt, bool blink_on = true);

  const Fader& left() const { return _left; }
  const Fader& right() const { return _right; }
  const Fader& mouth() const { return _mouth; }
  int blink_phase() const { return _blink_phase; }
  float blink_countdown() const { return _blink_next; }
  int viseme() const { return _viseme; }

 private:
  const Expression& current() const;
  void choose_eyes();
  void choose_mouth();
  float draw() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng); }

  std::vector<std::shared_ptr<qv::render::ShaderMaterial>> _mats;
  bool _ready;
  std::mt19937 _rng;
  std::string _expression = "neutral";
  float _expr_left = 0.0f;
  Fader _left, _right, _mouth;
  int _viseme = NO_VISEME;
  int _blink_phase = 0;
  float _blink_time = 0.0f;
  float _blink_next;
  std::string _wink;
  float _wink_left = 0.0f;
};

}  // namespace qavrin::doll

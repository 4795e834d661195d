// The two child bodies, "ng9ze" and "nb9z": a toy-like figure 130 cm tall (big head, soft round limbs) on a
// rig of 24 bones, made of sweeps so that garments and hair can be built on the very same surfaces.
//
// The body's mesh is one surface in centimetres whose lowest point (the soles) is at y = 0 and whose highest
// (the top of the head, where the bone "head_end" sits) at y = 130: the rig height of 1.3 m that the skin
// material measures heights in. The eyes and the mouth sit where the skin data of "ng9ze" puts its face
// regions, and the head (chin at 99.5 cm) lies above where the skin material's head mask ramps up (77.5 %
// of the height), so the tone covers the whole face.
#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/studio/figure_mesh.h"

namespace qavrin::studio {

enum class Part : std::uint8_t {
  Torso,
  Neck,
  Head,
  EarL,
  EarR,
  Nose,
  ArmL,
  ArmR,
  HandL,
  HandR,
  ThumbL,
  ThumbR,
  LegL,
  LegR,
  FootL,
  FootR,
};
inline constexpr int PART_COUNT = 16;

struct BodyPart {
  Part id;
  Sweep sweep;
  std::vector<int> bones;  // the bones its points may follow
  int segments = 16;
  float spacing_cm = 1.5f;
  int first_triangle = 0;  // its triangles in the body mesh
  int triangles = 0;
};

// The colours painted into the body's texture (sRGB bytes): the skin, and the light base suit of the torso
// and the tops of the legs.
struct BodyColors {
  std::uint8_t skin[3];
  std::uint8_t suit[3];
};

struct Body {
  std::string kind;
  Rig rig;
  std::vector<BodyPart> parts;  // in Part order
  FigureMesh mesh;
  std::vector<Part> vertex_part;
  std::vector<glm::vec2> vertex_coord;  // (u, theta) of each vertex on its part's sweep
  BodyColors colors{};

  const BodyPart& part(Part id) const { return parts[static_cast<std::size_t>(id)]; }
  Part triangle_part(int triangle) const;
  // The weights a point on (or just off) a part's surface follows.
  Skin4 weights_at(Part id, glm::vec3 point) const;
};

inline constexpr std::string_view GIRL_BODY = "ng9ze";
inline constexpr std::string_view BOY_BODY = "nb9z";

// detail scales the density of rings and segments (1: the content host's bodies; below 1: lighter copies).
Body make_body(std::string_view kind, float detail = 1.0f);

// The bone names of every body, in rig order.
std::vector<std::string> body_bone_names();

// A face region in the body's centimetres: centre x, centre height, width, height. They are the face regions
// of the skin data of "ng9ze" (rig metres there, the body being 1.3 m tall in both), so the resting face that
// the texture carries lies exactly where the skin material lays the atlas pictures.
struct FaceBox {
  float x, y, w, h;
};
inline constexpr FaceBox EYE_L_BOX{-8.369f, 112.937f, 6.135f, 5.399f};
inline constexpr FaceBox EYE_R_BOX{8.35f, 112.97f, 6.135f, 5.399f};
inline constexpr FaceBox MOUTH_BOX{0.024f, 103.259f, 6.787f, 5.973f};

// The body's texture, 512 × 512: the head on the left half (the front of the head seen straight on, 7.5 px a
// centimetre, with the resting eyes and mouth painted in; the back of the head maps onto plain skin around
// it), plain skin in the third quarter and the suit in the last; the mesh's UVs pick one or the other.
// The suit alone keeps the luminance of the skin data's suit_lum and the skin its reference colour.
std::vector<std::uint8_t> body_texture_rgba(const Body& body, int& width, int& height);

}  // namespace qavrin::studio

/*
 * Builds a child's body in its rest pose, in centimetres with y up, and paints the texture that
 * goes with it. make_body lays down the bones first, then sweeps one surface per body part along
 * them, and last gives each vertex its texture position. add_part keeps the mesh, the skin weights
 * and the part records in step, so parts are added through it. The texture positions and
 * body_texture_rgba share one layout: the head's front in the left half, then a plain skin strip
 * and a plain suit strip, so a change to either side must be made in both.
 */
#include "tools/studio/body.h"

#include "tools/studio/face_atlas.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qavrin::studio {
namespace {

constexpr float ARM_DROP = 40.0f * std::numbers::pi_v<float> / 180.0f;  // the rest pose's arms, below level

// The head's part of the texture: x from -17 to 17 cm, heights from 93.7 to 162 cm, 7.5 px a centimetre.
constexpr int TEX_SIZE = 512;
// The scale makes the head fit the left half of the texture: 34 cm across is 255 of 256 columns,
// and the 512 rows reach down 68.3 cm from HEAD_TOP.
constexpr float HEAD_PX_PER_CM = 7.5f;
constexpr float HEAD_X0 = -17.0f, HEAD_X1 = 17.0f, HEAD_TOP = 162.0f;
// The head's sweep in make_body repeats this centre and radius as plain numbers, so moving or
// resizing the head means changing both places.
constexpr glm::vec3 HEAD_CENTRE(0, 114.75f, 1);
constexpr float HEAD_RADIUS = 15.5f;
// A front projection alone would show the face on the back of the head too, and the head's rings have no
// seam to split. So behind the ears the map moves continuously away from the paint: up, onto the plain skin
// above the top of the front, and out to the sides, faster than it moves up, so that a point on its way
// passes beside the eyes rather than through them.
constexpr float HEAD_BACK_UP = 32.0f;
constexpr float HEAD_BACK_OUT = 6.0f;
// Both points lie in the middle of their strip, at columns 320 and 448, 64 pixels from the nearest
// other colour, so texture filtering does not mix in a neighbour.
constexpr glm::vec2 SKIN_UV(0.625f, 0.5f), SUIT_UV(0.875f, 0.5f);

// Rises from 0 at a to 1 at b, level at both ends; a and b must differ, because their distance is
// divided by.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

glm::vec2 head_uv(glm::vec3 p) {
  // This is 0 on the front and as far back as z = 0.225, and 1 from z = -5.975 backwards. At the
  // very back, a point 3 cm to the side at height 114.75 is treated as 21 cm out, clamped to 17
  // (column 255), and 32 cm higher (row 114 instead of 354).
  const float back = smoothstep(0.05f, 0.45f, -(p.z - HEAD_CENTRE.z) / HEAD_RADIUS);
  const float x_px =
      (std::clamp(p.x * (1 + back * HEAD_BACK_OUT), HEAD_X0, HEAD_X1) - HEAD_X0) * HEAD_PX_PER_CM;
  const float y_px = (HEAD_TOP - (p.y + back * HEAD_BACK_UP)) * HEAD_PX_PER_CM;
  return {x_px / static_cast<float>(TEX_SIZE), std::clamp(y_px, 0.0f, TEX_SIZE - 1.0f) / TEX_SIZE};
}

// The cell's picture (straight alpha) at local (0..1, 0..1 from the top left), bilinear.
Rgba sample_cell(const Pixels& cell, float lx, float ly) {
  // Pixel centres lie at half positions: the middle of a cell 8 pixels wide gives 3.5, halfway
  // between pixels 3 and 4. Near the left or top edge the result is negative, which is why floor
  // is used and not a plain cast; the clamp below then repeats the edge pixel.
  const float sx = lx * static_cast<float>(cell.width) - 0.5f,
              sy = ly * static_cast<float>(cell.height) - 0.5f;
  const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
  const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
  float v[4] = {0, 0, 0, 0};
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const int x = std::clamp(x0 + dx, 0, cell.width - 1), y = std::clamp(y0 + dy, 0, cell.height - 1);
      const float k = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const std::uint8_t* p = cell.at(x, y);
      const float a = p[3] / 255.0f;
      // Colours are weighted by alpha and divided by the total at the end, so the hidden colour of
      // transparent pixels does not leak into the edges. Halfway between an opaque red pixel and a
      // clear one the result is full red at alpha 0.5. A total of zero has no colour to recover
      // and returns clear.
      for (int c = 0; c < 3; ++c)
        v[c] += k * a * (p[c] / 255.0f);
      v[3] += k * a;
    }
  }
  return v[3] > 0 ? Rgba{v[0] / v[3], v[1] / v[3], v[2] / v[3], v[3]} : Rgba{0, 0, 0, 0};
}

// Paints a resting-face picture into the head's part of the texture, filling its face region.
void paint_box(Pixels& tex, const Pixels& cell, FaceBox box) {
  // The bounds are rounded outwards so that no edge pixel is missed, and the test of lx and ly
  // drops those whose centre is outside the box. Rows count downwards while heights go up, so the
  // top of the box gives the lower row. A box 10 cm wide around x = 0 covers columns 90 to 164.
  const int x_lo = static_cast<int>(std::floor((box.x - box.w / 2 - HEAD_X0) * HEAD_PX_PER_CM));
  const int x_hi = static_cast<int>(std::ceil((box.x + box.w / 2 - HEAD_X0) * HEAD_PX_PER_CM));
  const int y_lo = static_cast<int>(std::floor((HEAD_TOP - (box.y + box.h / 2)) * HEAD_PX_PER_CM));
  const int y_hi = static_cast<int>(std::ceil((HEAD_TOP - (box.y - box.h / 2)) * HEAD_PX_PER_CM));
  for (int y = std::max(0, y_lo); y < std::min(tex.height, y_hi); ++y) {
    // Stopping at half the width keeps a wide box from painting over the plain skin and suit
    // strips.
    for (int x = std::max(0, x_lo); x < std::min(tex.width / 2, x_hi); ++x) {
      const float x_cm = HEAD_X0 + (static_cast<float>(x) + 0.5f) / HEAD_PX_PER_CM;
      const float y_cm = HEAD_TOP - (static_cast<float>(y) + 0.5f) / HEAD_PX_PER_CM;
      const float lx = (x_cm - box.x) / box.w + 0.5f, ly = 0.5f - (y_cm - box.y) / box.h;
      if (lx < 0 || lx > 1 || ly < 0 || ly > 1) continue;
      const Rgba c = sample_cell(cell, lx, ly);
      tex.blend(x, y, c, 1.0f);
    }
  }
}

// The radii in centimetres in which the two bodies differ; all other sizes and the bones are
// common to both. The thigh and calf values go into the first radius of a profile row, the others
// into the second.
struct Shape {
  float hips_side, chest_side, shoulder_side, waist_side;
  float thigh, calf;
  float head_side;
};

// A name other than BOY_BODY, even an unknown one, gets the second set; nothing is refused.
Shape shape_of(std::string_view kind) {
  if (kind == BOY_BODY) return {13.8f, 13.9f, 12.9f, 13.0f, 8.2f, 6.3f, 16.3f};
  return {14.6f, 13.2f, 12.1f, 12.6f, 8.5f, 6.4f, 16.6f};
}

// Adds one part's surface to the mesh, along with its weights and its record. The bones it names
// must be in the rig already. A detail of 1 uses the given sizes, a smaller one gives a coarser
// mesh, and it must be above 0 because the spacing is divided by it.
void add_part(Body& body, Part id, Sweep sweep, std::vector<std::string_view> bone_names, int segments,
              float spacing, float detail) {
  std::vector<int> bones;
  for (std::string_view n : bone_names)
    bones.push_back(body.rig.find(n));
  // The number of segments stays even and is at least 6. At detail 0.3 the torso's 28 become 8,
  // while the nose's 8 would become 2 and are raised to 6.
  BodyPart part{id, std::move(sweep), std::move(bones),
                std::max(6, static_cast<int>(std::lround(static_cast<float>(segments) * detail / 2.0f)) * 2),
                spacing / detail};
  part.first_triangle = body.mesh.triangle_count();
  std::vector<glm::vec2> coords;
  const int first_vertex = body.mesh.vertex_count();
  add_sweep_grid(
      body.mesh, part.sweep,
      {sweep_us(part.sweep, part.sweep.u_min(), part.sweep.u_max(), part.spacing_cm), part.segments},
      &coords);
  part.triangles = body.mesh.triangle_count() - part.first_triangle;
  // Only the vertices this part added are visited, so vertex_part and skin each gain one entry per
  // new vertex and keep the same index as the positions.
  for (int v = first_vertex; v < body.mesh.vertex_count(); ++v) {
    body.vertex_part.push_back(id);
    body.mesh.skin.push_back(
        skin_weights(body.rig, part.bones, body.mesh.positions[static_cast<std::size_t>(v)]));
  }
  body.vertex_coord.insert(body.vertex_coord.end(), coords.begin(), coords.end());
  body.parts.push_back(std::move(part));
}

std::string side_name(float side, std::string_view bone) {
  return std::string(side > 0 ? "Left" : "Right") + std::string(bone);
}

}  // namespace

// The bones depend on neither the kind nor the detail, so a coarse body is enough to list them. It
// is still a whole body built on each call.
std::vector<std::string> body_bone_names() {
  std::vector<std::string> names;
  for (const Bone& b : make_body(GIRL_BODY, 0.3f).rig.bones)
    names.push_back(b.name);
  return names;
}

// Finds the part by its range of triangles, which works in whatever order the parts are listed. A
// number outside all ranges gives the torso.
Part Body::triangle_part(int triangle) const {
  for (const BodyPart& p : parts) {
    if (triangle >= p.first_triangle && triangle < p.first_triangle + p.triangles) return p.id;
  }
  return Part::Torso;
}

// Uses the same bones and the same function as the part's own vertices, so something attached at a
// rest-pose point follows the skin there.
Skin4 Body::weights_at(Part id, glm::vec3 point) const {
  return skin_weights(rig, part(id).bones, point);
}

Body make_body(std::string_view kind, float detail) {
  Body body;
  body.kind = std::string(kind);
  const Shape sh = shape_of(kind);
  Rig& rig = body.rig;
  rig.add("Hips", "", {0, 60, 0});
  rig.add("Spine", "Hips", {0, 66, 0});
  rig.add("Spine1", "Spine", {0, 74, 0});
  rig.add("Spine2", "Spine1", {0, 82, 0});
  rig.add("Neck", "Spine2", {0, 91, 0});
  rig.add("Head", "Neck", {0, 100, 0.5f});
  rig.add("head_end", "Head", {0, 130, 0.5f});
  rig.add("headfront", "Head", {0, 113, 16});
  const glm::vec3 arm_dir(std::cos(ARM_DROP), -std::sin(ARM_DROP), 0);
  for (float side : {1.0f, -1.0f}) {
    // Multiplying by m mirrors a point for the right side, so each limb is written once, for +x.
    // The left arm starts at (12.5, 87.5), and its elbow, 17 cm on at 40 degrees below level, is
    // near (25.5, 76.6); the right one is at (-25.5, 76.6).
    const glm::vec3 m(side, 1, 1);
    const glm::vec3 d = arm_dir * m;
    const glm::vec3 arm = glm::vec3(12.5f, 87.5f, 0) * m;
    rig.add(side_name(side, "Shoulder"), "Spine2", glm::vec3(4, 87, 0) * m);
    rig.add(side_name(side, "Arm"), side_name(side, "Shoulder"), arm);
    rig.add(side_name(side, "ForeArm"), side_name(side, "Arm"), arm + d * 17.0f);
    rig.add(side_name(side, "Hand"), side_name(side, "ForeArm"), arm + d * 32.5f);
  }
  for (float side : {1.0f, -1.0f}) {
    const glm::vec3 m(side, 1, 1);
    rig.add(side_name(side, "UpLeg"), "Hips", glm::vec3(7.2f, 57, 0) * m);
    rig.add(side_name(side, "Leg"), side_name(side, "UpLeg"), glm::vec3(7.2f, 32, 0.6f) * m);
    rig.add(side_name(side, "Foot"), side_name(side, "Leg"), glm::vec3(7.2f, 7.5f, -1.2f) * m);
    rig.add(side_name(side, "ToeBase"), side_name(side, "Foot"), glm::vec3(7.2f, 2.5f, 8.5f) * m);
  }

  // Each sweep is given a direction that is not parallel to its path. Z serves the upright parts,
  // the arms and the ears; the nose and feet run along Z and take Y, and the thumbs, which lean
  // forward, take the arm's direction.
  const glm::vec3 Z(0, 0, 1), Y(0, 1, 0);
  add_part(body, Part::Torso,
           Sweep({{0, 51, -0.5f}, {0, 60, -1.0f}, {0, 70, 0}, {0, 82, 0.3f}, {0, 93, 0}}, Z,
                 {{0, 8.5f, 11.0f},
                  {0.17f, 9.6f, sh.hips_side},
                  {0.40f, 10.0f, sh.waist_side},
                  {0.69f, 9.4f, sh.chest_side},
                  {0.86f, 7.8f, sh.shoulder_side},
                  {1.0f, 5.4f, 5.6f}},
                 0.8f, 0.6f, 2.3f),
           {"Hips", "Spine", "Spine1", "Spine2", "Neck", "LeftShoulder", "RightShoulder", "LeftUpLeg",
            "RightUpLeg"},
           28, 1.6f, detail);
  // Neighbouring parts overlap instead of sharing vertices: the neck starts at height 89, inside a
  // torso whose path ends at 93.
  add_part(body, Part::Neck, Sweep({{0, 89, 0}, {0, 103, 0.6f}}, Z, {{0, 5.4f, 5.6f}}, 0.5f, 0.5f),
           {"Spine2", "Neck", "Head"}, 14, 1.5f, detail);
  add_part(body, Part::Head,
           Sweep({{0, 114.745f, 1}, {0, 114.755f, 1}}, Z, {{0, 15.5f, sh.head_side}}, 15.245f / 15.5f,
                 15.245f / 15.5f, 2.2f),
           {"Neck", "Head"}, 32, 1.3f, detail);
  for (float side : {1.0f, -1.0f}) {
    add_part(
        body, side > 0 ? Part::EarL : Part::EarR,
        Sweep({{side * 15.6f, 112, -0.5f}, {side * 16.4f, 112, -0.5f}}, Z, {{0, 3.0f, 4.0f}}, 0.55f, 0.55f),
        {"Head"}, 10, 1.0f, detail);
  }
  add_part(body, Part::Nose,
           Sweep({{0, 107.5f, 14.2f}, {0, 107.5f, 14.8f}}, Y, {{0, 1.3f, 1.6f}}, 0.9f, 0.9f), {"Head"}, 8,
           0.8f, detail);
  for (float side : {1.0f, -1.0f}) {
    const glm::vec3 m(side, 1, 1);
    const glm::vec3 d = arm_dir * m;
    // The joints are read back from the rig, so the arm and hand surfaces follow when an arm bone
    // is moved.
    const glm::vec3 arm = rig.global(rig.find(side_name(side, "Arm")));
    const glm::vec3 fore = rig.global(rig.find(side_name(side, "ForeArm")));
    const glm::vec3 hand = rig.global(rig.find(side_name(side, "Hand")));
    add_part(
        body, side > 0 ? Part::ArmL : Part::ArmR,
        Sweep(
            {glm::vec3(8, 88, 0) * m, arm, fore, hand}, Z,
            {{0, 5.6f, 5.6f}, {0.15f, 5.3f, 5.3f}, {0.58f, 4.3f, 4.4f}, {0.78f, 4.3f, 4.3f}, {1, 3.6f, 3.8f}},
            0.9f, 0.6f),
        {"Spine2", side_name(side, "Shoulder"), side_name(side, "Arm"), side_name(side, "ForeArm"),
         side_name(side, "Hand")},
        16, 1.5f, detail);
    add_part(body, side > 0 ? Part::HandL : Part::HandR,
             Sweep({hand - d * 1.0f, hand + d * 2.5f, hand + d * 6.0f}, Z,
                   {{0, 3.9f, 2.8f}, {0.5f, 4.5f, 2.9f}, {1, 4.2f, 2.7f}}, 0.6f, 1.1f),
             {side_name(side, "ForeArm"), side_name(side, "Hand")}, 12, 1.0f, detail);
    add_part(
        body, side > 0 ? Part::ThumbL : Part::ThumbR,
        Sweep({hand + d * 1.0f + Z * 1.5f, hand + d * 2.8f + Z * 4.8f}, d, {{0, 1.35f, 1.35f}}, 0.9f, 1.0f),
        {side_name(side, "Hand")}, 8, 0.9f, detail);
  }
  for (float side : {1.0f, -1.0f}) {
    const glm::vec3 m(side, 1, 1);
    // Unlike the arms, the legs repeat the joint positions as numbers, so a moved knee or ankle
    // must be changed here as well.
    add_part(body, side > 0 ? Part::LegL : Part::LegR,
             Sweep({glm::vec3(6.6f, 62, 0) * m, glm::vec3(7.0f, 57, 0) * m, glm::vec3(7.2f, 32, 0.6f) * m,
                    glm::vec3(7.2f, 7.5f, -1.2f) * m},
                   Z,
                   {{0, 7.4f, 7.2f},
                    {0.1f, sh.thigh, 7.6f},
                    {0.55f, 5.9f, 5.8f},
                    {0.7f, sh.calf, 6.0f},
                    {1, 4.6f, 4.5f}},
                   0.6f, 0.5f),
             {"Hips", side_name(side, "UpLeg"), side_name(side, "Leg"), side_name(side, "Foot")}, 18, 1.6f,
             detail);
  }
  for (float side : {1.0f, -1.0f}) {
    const glm::vec3 m(side, 1, 1);
    add_part(body, side > 0 ? Part::FootL : Part::FootR,
             Sweep({glm::vec3(7.2f, 4.4f, -5.8f) * m, glm::vec3(7.2f, 4.0f, 2) * m,
                    glm::vec3(7.2f, 3.3f, 9.0f) * m},
                   Y, {{0, 4.4f, 4.6f}, {0.5f, 4.0f, 5.0f}, {1, 3.3f, 4.9f}}, 0.9f, 1.0f, 2.6f),
             {side_name(side, "Leg"), side_name(side, "Foot"), side_name(side, "ToeBase")}, 16, 1.3f, detail);
  }
  body.mesh.compute_normals();
  // Only the records are sorted; vertices and triangles stay in the order they were built, so
  // first_triangle remains right but no longer rises from one record to the next.
  std::stable_sort(body.parts.begin(), body.parts.end(),
                   [](const BodyPart& a, const BodyPart& b) { return a.id < b.id; });

  // Skin everywhere but the suit: the torso below the shoulders and the tops of the legs.
  // The skin is the reference colour of the skin data (linear 0.7537, 0.5055, 0.3975); the suit's linear
  // luminance is the data's suit_lum, 0.5761.
  body.colors = {{225, 188, 169}, {188, 201, 221}};
  body.mesh.uvs.resize(body.mesh.positions.size());
  for (std::size_t v = 0; v < body.mesh.positions.size(); ++v) {
    const Part p = body.vertex_part[v];
    const float y = body.mesh.positions[v].y;
    const bool suit = (p == Part::Torso && y < 85.5f) || ((p == Part::LegL || p == Part::LegR) && y > 50.5f);
    // Outside the head all vertices of one colour share a single texture point. A triangle with
    // both colours runs from 0.875 to 0.625 and changes colour at 0.75, halfway along its edge,
    // which is where the suit strip begins.
    body.mesh.uvs[v] = p == Part::Head ? head_uv(body.mesh.positions[v]) : suit ? SUIT_UV : SKIN_UV;
  }
  return body;
}

std::vector<std::uint8_t> body_texture_rgba(const Body& body, int& width, int& height) {
  width = TEX_SIZE;
  height = TEX_SIZE;
  Pixels tex(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The suit strip starts at column 384. The skin colour also fills the head's half, because
      // the face pictures are blended over it and let it show through where they are transparent.
      const std::uint8_t* c = x < width * 3 / 4 ? body.colors.skin : body.colors.suit;
      std::uint8_t* p = tex.at(x, y);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  const Pixels eye = resting_eye(), mouth = resting_mouth();
  paint_box(tex, eye, EYE_L_BOX);
  paint_box(tex, eye, EYE_R_BOX);
  paint_box(tex, mouth, MOUTH_BOX);
  // A member of a local object is not moved on return by itself; without the move, the 1 MB of
  // pixels would be copied.
  return std::move(tex.rgba);
}

}  // namespace qavrin::studio

// GroundView: the island's ground drawn from its terrain field, as square chunks of 16 m with 1 m cells
// that share one material on the ground shader (kit/shaders/ground.glsl).
//
// Besides the mesh it keeps two textures for the shader: the wetness of the sand, baked once from the field,
// and a footprint imprint texture that the hero's steps are pressed into while the world runs. Stamps only
// change the CPU image; flush_imprints() uploads it once a frame, however many steps there were.
//
// The imprint texture covers 12.8 m with texels of 0.025 m and repeats across the world. Its red channel
// holds the depth d (-1..1: positive inside a print, negative on its raised rim) as 128 + round(127 d), so
// untouched sand is exactly 0; its green channel the time of the last stamp, (clock mod 256) / 255.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "kit/qtrn.h"

namespace qavrin {

// How sand (or wet sand) looks; every field is optional and has the ground's default.
struct GroundMaterial {
  std::optional<float> tile{};      // texture repeat, metres
  std::optional<glm::vec3> tint{};  // multiplies the albedo texture; may exceed 1
  std::optional<glm::vec3> flat{};  // linear colour where there are no textures
  std::shared_ptr<qv::render::Texture> albedo{}, normal{}, rough{};  // given together, or none
  std::optional<glm::vec3> rough_sel{};  // which channel of `rough` is roughness: (1,0,0) red, (0,1,0) green
};

class GroundView : public qv::Object {
 public:
  static constexpr float CHUNK_M = 16.0f;
  static constexpr float CELL_M = 1.0f;
  static constexpr float HIDE_BELOW_M = 3.0f;  // a chunk wholly this far under the sea is not built
  static constexpr int IMPRINT_TEXELS = 512;
  static constexpr float IMPRINT_TEXEL_M = 0.025f;
  static constexpr int MAX_WET_N = 4096;  // the wetness texture's largest side

  GroundView() = default;
  ~GroundView() override;

  // Makes the node "Ground" under `parent` with every chunk, the material and both textures. Refuses a
  // field of more than MAX_WET_N samples a side, and fails when the ground shader cannot be read; nothing
  // is added to the tree then.
  qv::Result<void> build(qv::Node& parent, std::shared_ptr<const Qtrn> field);
  void set_materials(const GroundMaterial& sand, const GroundMaterial& wet);
  void set_fog(glm::vec3 linear_color, float density);

  // Presses one footprint into the imprint image. heading: radians, 0 facing +z; depth 0..1; now: the
  // world clock in seconds; length and width in metres.
  void stamp_foot(float x, float z, float heading, float depth, double now, float length = 0.29f,
                  float width = 0.115f);
  // Once a frame: uploads the imprint image if a stamp changed it, and tells the shader where the hero is
  // and what time it is.
  void flush_imprints(glm::vec2 centre, double now);

  const std::shared_ptr<const Qtrn>& field() const { return _field; }
  // The ground's material, whose parameters every chunk draws with. The chunks within the footprints' reach
  // of the hero draw with a copy that also runs the footprint code, kept in step by flush_imprints().
  const std::shared_ptr<qv::render::ShaderMaterial>& material() const { return _material; }
  const std::shared_ptr<qv::render::ShaderMaterial>& prints_material() const { return _prints_material; }
  // Chunks drawn with prints_material() since the last flush_imprints().
  int prints_chunk_count() const { return _prints_chunks; }
  qv::scene3d::Node3D* root() const { return _root.get(); }
  int tri_count() const { return _tri_count; }
  int chunk_count() const { return _chunk_count; }
  const qv::render::TextureImage& imprint_image() const { return _imprint; }
  const std::shared_ptr<qv::render::Texture>& imprint_texture() const { return _imprint_texture; }
  bool is_imprint_dirty() const { return _imprint_dirty; }

  // n x n texels of one byte: round(wet_weight * 255) at each sample's place.
  static qv::render::TextureImage bake_wetness(const Qtrn& field);
  // An imprint texel's depth and its encoding.
  static float imprint_depth(uint8_t red) { return (red - 128) / 127.0f; }
  static uint8_t imprint_red(float depth);

 private:
  void build_chunk(int ci, int cj);
  void sync_prints_material();
  void choose_chunk_materials(glm::vec2 centre);
  struct Chunk {
    qv::Weak<qv::scene3d::MeshInstance3D> instance;
    glm::vec2 min, max;  // its square on the ground
  };

  std::shared_ptr<const Qtrn> _field;
  // The ground shader as the file is; the material runs the variant that its textures need.
  std::shared_ptr<qv::render::Shader> _shader;
  std::shared_ptr<qv::render::ShaderMaterial> _material;
  std::shared_ptr<qv::render::ShaderMaterial> _prints_material;
  uint64_t _synced_revision = ~uint64_t{0};
  std::vector<Chunk> _chunks;
  int _prints_chunks = 0;
  qv::Weak<qv::scene3d::Node3D> _root;
  int _tri_count = 0;
  int _chunk_count = 0;
  std::shared_ptr<qv::render::Texture> _wet_texture;
  qv::render::TextureImage _imprint;
  std::shared_ptr<qv::render::Texture> _imprint_texture;
  bool _imprint_dirty = false;
};

}  // namespace qavrin

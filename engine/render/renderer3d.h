// The forward 3D renderer: draws a list of meshes with their materials from one camera, lit by directional,
// ambient and point lights (each only on the render layers its cull mask names), into an HDR buffer, and
// finishes with tone mapping into the target in sRGB.
//
// It knows nothing of nodes: engine/scene3d walks a scene tree into a Frame3D. Per frame it culls every draw
// against the view frustum by its mesh's box, draws the opaque ones grouped by material (nearest first
// within a group), then the sky (Background::Sky, not in a transparent picture) where nothing was drawn, then
// the blended ones farthest first, and counts what it drew in RenderStats. Before them, the first light with
// `shadow` set draws the opaque draws it lights into its shadow map (RenderSettings; on by default), which
// shaders read through qv_shadow(); a caster whose material cuts out by its albedo texture's alpha (alpha
// scissor) casts only where its texels pass. A draw whose shader does not compile is drawn in plain magenta,
// so the fault shows where it is. A draw with an InstanceSet draws all its copies in one call, culled by the
// box around them all. Each draw sees at most MAX_POINT_LIGHTS point lights: of those whose range reaches its
// box, the ones that bring the most light to the box's nearest point; a draw that none reaches is drawn
// with the shader's ordinary variant, so point lights cost nothing where there are none. Of one render
// priority the unskinned opaque draws go before the skinned ones, and on a software rasteriser the commands
// are flushed between the two (see _split_skinned).
//
//   auto renderer = Renderer3D::create();  // with the GL context current
//   renderer->render(frame, target.framebuffer(), target.size());
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/render/environment.h"
#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/stretch.h"
#include "engine/render/texture.h"

namespace qv::render {

struct RenderStats {
  int draw_calls = 0;
  int64_t triangles = 0;         // every copy of an instanced draw counted
  int instances = 0;             // copies drawn by instanced draws
  int culled = 0;                // draws left out by the frustum test
  int material_changes = 0;      // parameter uploads (one per run of draws sharing a material)
  int shadow_draws = 0;          // draw calls into the sun's shadow map
  int64_t shadow_triangles = 0;  // triangles drawn into it
  int skinned_draws = 0;         // draws with bone matrices
  int bones = 0;                 // bone matrices sent to the GL
  int point_lit_draws = 0;       // draws that one point light or more reaches
};

// The sun's shadow: an orthographic depth map around the part of the view nearer than `shadow_distance`,
// following the camera, filtered over four taps.
struct RenderSettings {
  bool shadows = true;
  int shadow_map_size = 1024;     // texels a side, 16-bit depth
  float shadow_distance = 30.0f;  // metres from the camera; shadows fade out over its last fifth
};

struct DrawItem {
  Mesh* mesh = nullptr;                // borrowed for the call
  ShaderMaterial* material = nullptr;  // borrowed for the call
  glm::mat4 model{1.0f};
  int surface = -1;                  // the mesh's surface to draw; -1 draws them all with `material`
  uint32_t layers = DEFAULT_LAYERS;  // the render layers it is on (see environment.h)
  InstanceSet* instances = nullptr;  // borrowed; set: one draw of every copy, each placed within `model`
  bool casts_shadow = true;          // opaque draws on a shadow light's layers cast its shadow
  // Skinned: one matrix per joint of the mesh's joints channel (the skeleton's pose times the joint's
  // inverse bind, into the space of `model`), borrowed for the call. Drawn with the skinned variant of the
  // material's shader. Fewer than the mesh's joints use, or a mesh without skinning channels: drawn
  // unskinned.
  std::span<const glm::mat4> bones{};
  // The box in the space of `model` that culls the draw, when the mesh's own does not hold where its
  // vertices go (a skinned mesh moved by its bones). Empty: the mesh's.
  Aabb bounds{};
  // Borrowed; set: what the shadow map draws in place of `mesh`, a coarser mesh with the same surfaces and
  // skin channels (see MeshInstance3D::shadow_mesh).
  Mesh* shadow_mesh = nullptr;
};

struct CameraView {
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::vec3 position{0.0f};
};

// Directional lights a frame can hold; a shader sees those of them that light the draw at hand.
inline constexpr int MAX_LIGHTS = MAX_SHADER_LIGHTS;
// Point lights one draw sees (a frame can hold any number).
inline constexpr int MAX_POINT_LIGHTS = MAX_SHADER_POINT_LIGHTS;

struct Frame3D {
  CameraView camera;
  Environment environment;
  std::span<const DirectionalLight> lights;  // the first MAX_LIGHTS are used
  std::span<const AmbientLight> ambient_lights;
  std::span<const PointLight> point_lights;
  std::span<const DrawItem> items;
  double time_s = 0.0;  // qv_time of the shaders
};

class Renderer3D {
 public:
  // Needs the GL context current, for its whole life.
  static Result<std::unique_ptr<Renderer3D>> create();
  ~Renderer3D();
  Renderer3D(const Renderer3D&) = delete;
  Renderer3D& operator=(const Renderer3D&) = delete;

  // Draws the frame into `framebuffer` (0: the window's back buffer) over `size` pixels from `origin` (GL's
  // bottom-left pixel coordinates). An empty size (a minimised window, a hidden preview) draws nothing and
  // allocates nothing.
  Result<void> render(const Frame3D& frame, unsigned framebuffer, Vec2i size, Vec2i origin = {0, 0});
  // Of the last render().
  const RenderStats& stats() const { return _stats; }
  const RenderSettings& settings() const { return _settings; }
  void set_settings(const RenderSettings& settings) { _settings = settings; }

  // Samples per pixel, resolved into the target after the frame: 1 (the default) or more for smooth edges
  // in a small picture (a preview), clamped to what the GL offers. The buffers are remade at the next draw.
  void set_samples(int samples);
  int samples() const { return _samples; }
  // On: where nothing is drawn the target gets alpha 0 instead of the sky colour, and blended draws keep
  // their coverage, so the picture can lie over a UI panel (the target holds premultiplied colour).
  void set_transparent_background(bool transparent) { _transparent = transparent; }
  bool transparent_background() const { return _transparent; }

 private:
  // The point lights that light one draw, as indices into _points.
  struct PointSet {
    int count = 0;
    std::array<int, MAX_POINT_LIGHTS> index{};
    bool operator==(const PointSet&) const = default;
  };
  struct Queued {
    const DrawItem* item;
    float distance;        // from the camera to the box's centre
    int points = -1;       // its point lights: an index into _point_sets, -1 for none (in what was padding)
    bool skinned = false;  // drawn with bone matrices
  };
  // A point light of the frame, ready for the shaders.
  struct PreparedPoint {
    glm::vec3 position;
    float range;
    glm::vec3 color;   // linear, times the energy
    float brightness;  // the colour's largest channel: what ranks it against the others
    uint32_t mask;
  };

  Renderer3D() = default;
  Result<void> ensure_buffer(Vec2i size);
  // flush_before_skinned: the commands so far are flushed before the first skinned draw (see _split_skinned).
  void draw_queue(std::span<Queued> queue, const Frame3D& frame, bool flush_before_skinned = false);
  void prepare_lights(const Frame3D& frame);
  // The point lights that reach `box` (world space; empty: anywhere) on `layers`, brightest there first.
  PointSet choose_points(const Aabb& box, uint32_t layers) const;
  void set_points(Shader& shader, const PointSet& points);
  // Sends the lights that light `layers` to the bound program.
  void set_lights(Shader& shader, uint32_t layers);
  // Draws the casters into the shadow map of light `light` and sets _shadow_matrix; false when there is
  // nothing to draw it with.
  bool render_shadow(const Frame3D& frame, int light);
  void draw_sky(const Frame3D& frame);
  // Packs the frame's bone matrices into the bone texture; sets _bone_offsets.
  void upload_bones(const Frame3D& frame);
  // Where the draw's matrices start in the bone texture, or -1 for an unskinned draw.
  int bone_offset(const Frame3D& frame, const DrawItem& item) const;
  // The skinned variant of `shader`, kept while the shader lives.
  // The material's shader, or its variant for the draw: skinned, with the flat fog (no sky pass to match),
  // without shadows (no shadow map this frame), with point lights (where one reaches the draw). A bit each.
  static constexpr unsigned VARIANT_SKINNED = 1, VARIANT_FLAT_FOG = 2, VARIANT_NO_SHADOW = 4,
                            VARIANT_POINT_LIGHTS = 8;
  Shader& variant_for(const std::shared_ptr<Shader>& shader, unsigned variant);
  void bind_bones(Shader& shader, const DrawItem& item, int offset);

  RenderSettings _settings;
  // On a software rasteriser the calling thread shades the vertices and the rasteriser's threads the pixels,
  // which they start on only once the commands are flushed. So there the opaque draws run unskinned first
  // (the ground, the lava, the stones: many pixels, few vertices) and are flushed before the skinned ones
  // (characters: many vertices, few pixels): their pixels are drawn while this thread skins the rest.
  bool _split_skinned = false;
  unsigned _shadow_framebuffer = 0;
  unsigned _shadow_depth = 0;
  int _shadow_size = 0;
  std::shared_ptr<Shader> _shadow_shader;
  std::shared_ptr<Shader> _shadow_cutout_shader;  // held: variants are kept only while in use
  int _shadow_light = -1;                         // this frame's light with a shadow map, -1 for none
  glm::mat4 _shadow_matrix{1.0f};                 // world to the map's (u, v, depth), each 0..1
  float _shadow_texel_m = 0.0f;                   // a texel's width in metres
  std::shared_ptr<Shader> _shadow_skinned_shader;
  std::shared_ptr<Shader> _shadow_cutout_skinned_shader;
  std::shared_ptr<Shader> _sky_shader;
  std::shared_ptr<Shader> _sky_clouds_shader;  // made on the first sky with clouds
  std::shared_ptr<Texture> _cloud_noise;

  unsigned _hdr_framebuffer = 0;
  unsigned _hdr_color = 0;
  unsigned _hdr_depth = 0;
  Vec2i _hdr_size{0, 0};
  // Where a multisampled frame is drawn before it is resolved into the HDR buffer; 0 at one sample.
  unsigned _msaa_framebuffer = 0;
  unsigned _msaa_color = 0;
  unsigned _msaa_depth = 0;
  int _samples = 1;
  int _buffer_samples = 1;  // what the buffers were made with
  bool _transparent = false;
  // The finishing pass, one program per tone curve and per opaque or transparent frame, linked when first
  // drawn.
  struct FinishProgram {
    unsigned program = 0;
    int source = -1, exposure = -1, white = -1;
  };
  static constexpr int TONE_MODES = 3;
  std::array<FinishProgram, TONE_MODES * 2> _finish{};
  Result<const FinishProgram*> finish_program(ToneMapping mode, bool transparent);
  unsigned _empty_vao = 0;
  uint64_t _context = 0;  // the GL context all of its objects were made under
  std::shared_ptr<ShaderMaterial> _fallback;
  // This frame's lights in linear light, and the same for the draw at hand (only those that light it).
  std::array<glm::vec3, MAX_LIGHTS> _light_dirs{};
  std::array<glm::vec3, MAX_LIGHTS> _light_colors{};
  std::array<uint32_t, MAX_LIGHTS> _light_masks{};
  int _light_count = 0;
  std::array<glm::vec3, MAX_LIGHTS> _draw_dirs{};
  std::array<glm::vec3, MAX_LIGHTS> _draw_colors{};
  std::array<bool, MAX_LIGHTS> _light_shadow{};
  glm::vec3 _frame_ambient{0.0f};
  std::span<const AmbientLight> _ambient_lights;
  std::vector<PreparedPoint> _points;  // kept between frames
  std::vector<PointSet> _point_sets;   // this frame's, of the draws that point lights reach
  std::array<glm::vec4, MAX_POINT_LIGHTS> _draw_point_pos{};
  std::array<glm::vec3, MAX_POINT_LIGHTS> _draw_point_colors{};
  std::vector<Queued> _opaque;  // kept between frames so a frame allocates nothing
  std::vector<Queued> _blended;
  // Bone matrices of the frame, three RGBA32F texels each (the top three rows), BONES_PER_ROW a row.
  unsigned _bone_texture = 0;
  int _bone_rows = 0;
  std::vector<glm::vec4> _bone_data;  // three per matrix
  std::vector<int> _bone_offsets;     // per item of the frame
  // Variants are kept only while held: the skinned one of each shader a skinned draw used, by its base.
  struct Variant {
    std::weak_ptr<Shader> base;
    unsigned flags = 0;
    std::shared_ptr<Shader> shader;
  };
  std::vector<Variant> _variants;
  RenderStats _stats;
};

}  // namespace qv::render

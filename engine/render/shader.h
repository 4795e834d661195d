// Shaders of the 3D renderer: our own GLSL files (kit/shaders/*.glsl), compiled at run time.
//
// One file holds both stages: the vertex stage between `#ifdef VERTEX` and its `#endif`, the fragment stage
// between `#ifdef FRAGMENT` and its `#endif`; code outside both is shared. Each stage is compiled as
// `#version 330 core`, the stage's define and the prelude below, then the file (errors name the file's own
// lines). The prelude gives every shader what the renderer sets per frame and per draw:
//
//   qv_model, qv_view, qv_projection (mat4), qv_normal_matrix (mat3), qv_camera_pos (vec3),
//   qv_light_count (int) and qv_light_dir[QV_MAX_LIGHTS] (the way each light travels, unit),
//   qv_light_color[QV_MAX_LIGHTS] (linear, times its energy): the directional lights that light the draw at
//   hand, by its render layers; qv_ambient (linear, times its energy: the environment's and the ambient
//   lights' that light the draw), qv_fog (linear rgb, density; 0 is no
//   fog), qv_time (seconds);
//   in the vertex stage the attributes a_position, a_normal, a_uv, a_color and a_custom0..3, and for draws
//   of many copies (InstanceSet) qv_world_model() (qv_model times the copy's transform),
//   qv_world_normal_matrix() and qv_instance_color() (white for an ordinary draw): a shader that uses them
//   draws both ways; compiled with SKINNED_DEFINE (the renderer does it for a draw with bone matrices) the
//   same two functions also carry the vertex's skinning, from the mesh's joints and weights channels, so
//   every shader built on them draws skinned meshes too;
//   in the fragment stage the output frag_color: linear light with alpha, which the renderer tone-maps,
//   and qv_shadow(int light, vec3 world_pos, vec3 normal): the share of light `light` that the sun's shadow
//   map lets through (1 for a light without one);
//   and the functions qv_srgb_to_linear(vec3), qv_fog_mix(vec3 color, vec3 world_pos), qv_fog_color(vec3
//   world_pos) (the fog's colour there: under a sky, the sky's at the horizon that way) and
//   qv_horizon_color(vec3 dir).
//
// Point lights: a draw that point lights reach is drawn with the variant compiled with POINT_LIGHTS_DEFINE
// (the renderer picks it), where qv_point_light_count (int, up to QV_MAX_POINT_LIGHTS) and
// qv_point_light(int i, vec3 world_pos, out vec3 to_light) give the light of each of them that arrives at
// world_pos (linear, times its energy and falloff) and the unit way to it. A shader that takes scene light
// adds them inside `#ifdef QV_POINT_LIGHTS`, so that its ordinary variant does no work for them at all.
//
// A variant is the same file compiled with a few `#define` lines after the stage's define (a material that
// grows along normals, a skinned mesh): one file, several programs, each made once.
//
// Compile errors name the file and the line: "kit/shaders/sea.glsl:12:7: error: ...".
//
// Compiling waits for the first draw, so shaders (and the materials that use them) can be made without a GL
// context; compile() does it at once to get the error early.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/error.h"

namespace qv::render {

// The directional lights one draw can see (the renderer's MAX_LIGHTS).
inline constexpr int MAX_SHADER_LIGHTS = 16;
// The variant of a shader for skinned draws.
inline constexpr const char* SKINNED_DEFINE = "#define QV_SKINNED\n";
// Compiled in where the frame has no sky pass: qv_fog_color() is then the flat fog colour, whatever a
// shader asks, so a software rasteriser does not work out the sky's horizon for every pixel.
inline constexpr const char* FLAT_FOG_DEFINE = "#define QV_FLAT_FOG\n";
// Compiled in where the frame has no shadow map: qv_shadow() is then 1, as it would be, without its taps.
inline constexpr const char* NO_SHADOW_DEFINE = "#define QV_NO_SHADOW\n";
// The point lights one draw can see: those nearest and brightest where it is.
inline constexpr int MAX_SHADER_POINT_LIGHTS = 4;
// Compiled in for draws that point lights reach.
inline constexpr const char* POINT_LIGHTS_DEFINE = "#define QV_POINT_LIGHTS\n";
// Bone matrices in a row of the bone texture (three RGBA32F texels each: the rows of an affine matrix).
inline constexpr int BONES_PER_ROW = 256;

class Shader {
 public:
  // name: what errors call it (the file's path).
  static std::shared_ptr<Shader> from_source(std::string name, std::string source);
  // Reads `app_path` through the app files (packs first). Shaders loaded from one path share one program.
  static Result<std::shared_ptr<Shader>> load(std::string_view app_path);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  const std::string& name() const { return _name; }
  const std::string& source() const { return _source; }
  // The define lines this shader is compiled with ("" for the file as it is).
  const std::string& defines() const { return _defines; }

  // The same file compiled with `defines` (whole lines, such as "#define GROW\n") put before it; made once
  // per distinct text while it is in use. Empty `defines` gives this shader.
  std::shared_ptr<Shader> variant(std::string_view defines);

  // Compiles and links now; needs the GL context. A failure is kept: later calls and draws give it again
  // (the draw is skipped and the error logged once) rather than recompiling every frame.
  Result<void> compile();
  bool is_compiled() const { return _program != 0; }

  // Renderer use, with the program compiled: its id, 0 after a failed compile.
  unsigned program();
  // -1 for a name the program does not use (the GLSL compiler drops unused uniforms).
  int uniform_location(std::string_view name);
  // Where the vertex stage reads `name` (an `in` it declares itself, such as a_skin_mask); -1 when it does
  // not.
  int attribute_location(std::string_view name);

 private:
  Shader() = default;

  std::string _name;
  std::string _source;
  std::string _defines;
  std::weak_ptr<Shader> _self;
  std::vector<std::pair<std::string, std::weak_ptr<Shader>>> _variants;
  unsigned _program = 0;
  uint64_t _context = 0;  // the GL context _program was made under
  bool _tried = false;
  std::string _error;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> _locations;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> _attributes;
};

// The driver's compile log with each line's place rewritten as `file:line[:column]: `, for the forms the
// drivers we meet write ("0:12(7): ", "0(12) : ", "ERROR: 0:12: "); other lines are kept as they are.
std::string locate_shader_log(std::string_view log, std::string_view file);

}  // namespace qv::render

/*
 * Stores shader parameters by name and sends them to OpenGL uniforms when apply_params() is
 * called; the engine's lit shader is driven the same way. StandardMaterial's setters turn typed
 * settings into named parameters, so the strings they pass must match the uniforms in the GLSL
 * source above them. Setting a parameter makes no GL call, it only changes the list and raises
 * _revision. Materials may share one shader program, so each must send every value its draw
 * depends on.
 */
#include "engine/render/material.h"

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cassert>

#include "engine/render/srgb.h"

namespace qv::render {

namespace {

// The engine's own lit shader: Lambert diffuse and a normalised Blinn-Phong highlight whose sharpness
// follows the roughness, from every directional light and the point lights that reach the draw, plus the
// ambient light (darkened by the occlusion map) and the environment's fog. Unshaded draws the albedo as it
// is, fog still over it.
// Normal maps need no tangents: the frame comes from the screen-space derivatives of position and uv.
constexpr const char* STANDARD_SHADER = R"(
uniform bool u_unshaded;
#ifdef VERTEX
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_instance_color;
uniform float u_grow;
void main() {
  vec4 world = qv_world_model() * vec4(a_position + a_normal * u_grow, 1.0);
  v_world = world.xyz;
  v_normal = qv_world_normal_matrix() * a_normal;
  v_uv = a_uv;
  v_color = a_color;
  v_instance_color = qv_instance_color();
  gl_Position = qv_projection * qv_view * world;
}
#endif
#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_instance_color;
uniform vec4 u_albedo;
uniform sampler2D u_albedo_tex;
uniform bool u_has_albedo_tex;
uniform sampler2D u_normal_tex;
uniform bool u_has_normal_tex;
uniform sampler2D u_orm_tex;
uniform bool u_has_orm_tex;
uniform sampler2D u_roughness_tex;
uniform bool u_has_roughness_tex;
uniform float u_roughness;
uniform float u_metallic;
uniform int u_vertex_color;
uniform float u_alpha_scissor;

vec3 perturb(vec3 n, vec3 p, vec2 uv, vec3 map) {
  vec3 dp1 = dFdx(p), dp2 = dFdy(p);
  vec2 duv1 = dFdx(uv), duv2 = dFdy(uv);
  vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float invmax = inversesqrt(max(dot(t, t), dot(b, b)) + 1e-12);
  return normalize(mat3(t * invmax, b * invmax, n) * (map * 2.0 - 1.0));
}

void main() {
  vec4 base = u_albedo * v_instance_color;
  if (u_has_albedo_tex) {
    vec4 t = texture(u_albedo_tex, v_uv);
    base *= vec4(qv_srgb_to_linear(t.rgb), t.a);
  }
  if (u_vertex_color == 1) base *= v_color;
  if (u_vertex_color == 2) base *= vec4(qv_srgb_to_linear(clamp(v_color.rgb, 0.0, 1.0)), v_color.a);
  if (base.a < u_alpha_scissor) discard;
  if (u_unshaded) {
    frag_color = vec4(qv_fog_mix(base.rgb, v_world), base.a);
    return;
  }
  float occlusion = 1.0;
  float roughness = u_roughness;
  float metallic = u_metallic;
  if (u_has_orm_tex) {
    vec3 orm = texture(u_orm_tex, v_uv).rgb;
    occlusion = orm.r;
    roughness *= orm.g;
    metallic *= orm.b;
  } else if (u_has_roughness_tex) {
    roughness *= texture(u_roughness_tex, v_uv).r;
  }
  roughness = clamp(roughness, 0.0, 1.0);
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  if (u_has_normal_tex) n = perturb(n, v_world, v_uv, texture(u_normal_tex, v_uv).rgb);
  vec3 v = normalize(qv_camera_pos - v_world);
  vec3 diffuse = base.rgb * (1.0 - metallic);
  vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
  float shininess = exp2(11.0 * (1.0 - roughness) + 1.0);
  vec3 color = qv_ambient * base.rgb * occlusion;
  for (int i = 0; i < qv_light_count; ++i) {
    vec3 l = -qv_light_dir[i];
    float nl = max(dot(n, l), 0.0);
    vec3 h = normalize(l + v);
    float spec = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.13;
    if (nl <= 0.0) continue;
    nl *= qv_shadow(i, v_world, n);
    color += qv_light_color[i] * nl * (diffuse + f0 * spec * (1.0 - roughness * 0.9));
  }
#ifdef QV_POINT_LIGHTS
  for (int i = 0; i < qv_point_light_count; ++i) {
    vec3 l;
    vec3 light = qv_point_light(i, v_world, l);
    float nl = max(dot(n, l), 0.0);
    if (nl <= 0.0) continue;
    float spec = pow(max(dot(n, normalize(l + v)), 0.0), shininess) * (shininess + 8.0) / 25.13;
    color += light * nl * (diffuse + f0 * spec * (1.0 - roughness * 0.9));
  }
#endif
  frag_color = vec4(qv_fog_mix(color, v_world), base.a);
}
#endif
)";

std::shared_ptr<Shader> standard_shader() {
  // Shared by every standard material while one lives; made again after the last one is gone.
  static std::weak_ptr<Shader> shared;
  if (auto shader = shared.lock()) return shader;
  auto shader = Shader::from_source("standard", STANDARD_SHADER);
  // Held weakly so that this static does not keep the shader alive until process exit, when the GL
  // context may already be gone.
  shared = shader;
  return shader;
}

}  // namespace

// The shader must not be null: apply_params() dereferences it, and the assert checks this only in
// builds without NDEBUG.
ShaderMaterial::ShaderMaterial(std::shared_ptr<Shader> shader) : _shader(std::move(shader)) {
  assert(_shader && "a material needs a shader; load it with Shader::load first");
}

// Replaces the value in place or appends a new entry, so names stay unique and a parameter keeps
// its position, which decides its texture unit. The new value may have another type than the old
// one. _revision rises even when the value is equal.
void ShaderMaterial::set_param(std::string_view name, ShaderParam value) {
  ++_revision;
  for (Entry& e : _params) {
    if (e.name == name) {
      e.value = std::move(value);
      return;
    }
  }
  _params.push_back({std::string(name), std::move(value)});
}

// The pointer leads into the parameter list, so it must not be kept across a call that adds,
// removes or copies parameters. Null means the name was never set or has been cleared.
const ShaderParam* ShaderMaterial::param(std::string_view name) const {
  for (const Entry& e : _params)
    if (e.name == name) return &e.value;
  return nullptr;
}

// Replaces the whole list: parameters that `other` lacks are dropped here too. The shader is not
// copied.
void ShaderMaterial::copy_params_from(const ShaderMaterial& other) {
  if (&other == this) return;
  _params = other._params;
  ++_revision;
}

// Later draws send nothing for this name, so the uniform keeps whatever value the program last
// received, possibly from another material sharing it.
void ShaderMaterial::clear_param(std::string_view name) {
  ++_revision;
  std::erase_if(_params, [&](const Entry& e) { return e.name == name; });
}

std::vector<std::string> ShaderMaterial::param_names() const {
  std::vector<std::string> names;
  names.reserve(_params.size());
  for (const Entry& e : _params)
    names.push_back(e.name);
  return names;
}

void ShaderMaterial::apply_params(int first_unit) {
  apply_params(*_shader, first_unit);
}

// `variant` must be the program in use, because glUniform calls write to the current program.
// Locations are looked up per call, since they can differ between variants of one shader.
void ShaderMaterial::apply_params(Shader& variant, int first_unit) {
  int unit = first_unit;
  for (Entry& e : _params) {
    int location = variant.uniform_location(e.name);
    // This variant has no active uniform of that name. Skipping before the upload also means that
    // an unused texture takes up no unit.
    if (location < 0) continue;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) {
            glUniform1i(location, v ? 1 : 0);
          } else if constexpr (std::is_same_v<T, int>) {
            glUniform1i(location, v);
          } else if constexpr (std::is_same_v<T, float>) {
            glUniform1f(location, v);
          } else if constexpr (std::is_same_v<T, glm::vec2>) {
            glUniform2fv(location, 1, glm::value_ptr(v));
          } else if constexpr (std::is_same_v<T, glm::vec3>) {
            glUniform3fv(location, 1, glm::value_ptr(v));
          } else if constexpr (std::is_same_v<T, glm::vec4>) {
            glUniform4fv(location, 1, glm::value_ptr(v));
          } else if constexpr (std::is_same_v<T, std::vector<glm::vec4>>) {
            // An empty array has no first element to point at, so nothing is sent and the uniform
            // keeps its earlier content.
            if (!v.empty()) glUniform4fv(location, static_cast<GLsizei>(v.size()), glm::value_ptr(v[0]));
          } else {
            // A sampler uniform holds a unit number, not a texture name. With first_unit 3, the
            // first two textures used get units 3 and 4. A null texture unbinds its unit but still
            // occupies it.
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, v ? v->gl_texture() : 0);
            glUniform1i(location, unit);
            ++unit;
          }
        },
        e.value);
  }
  // Puts the selector back to unit 0, so later code that binds without choosing a unit does not
  // replace one of this material's textures.
  glActiveTexture(GL_TEXTURE0);
}

// The copy has its own parameter list but shares the shader and the textures, so setting a
// parameter on one leaves the other unchanged.
std::shared_ptr<ShaderMaterial> ShaderMaterial::copy() const {
  return std::shared_ptr<ShaderMaterial>(new ShaderMaterial(*this));
}

// Every plain setting and every texture flag gets a value here because the program is shared: a
// uniform left out would keep the value of the material drawn before. The samplers can stay unset,
// since the shader reads them only when their flag is true.
StandardMaterial::StandardMaterial() : ShaderMaterial(standard_shader()) {
  set_albedo(colors::WHITE);
  set_roughness(1.0f);
  set_metallic(0.0f);
  set_vertex_color(VertexColor::Ignore);
  set_shading(Shading::Lit);
  set_grow(0.0f);
  set_alpha_scissor(0.0f);
  set_param("u_has_albedo_tex", false);
  set_param("u_has_normal_tex", false);
  set_param("u_has_orm_tex", false);
  set_param("u_has_roughness_tex", false);
}

// Builds a full StandardMaterial behind the base type, so typed fields such as _roughness come
// along with the parameters.
std::shared_ptr<ShaderMaterial> StandardMaterial::copy() const {
  return copy_standard();
}

std::shared_ptr<StandardMaterial> StandardMaterial::copy_standard() const {
  return std::shared_ptr<StandardMaterial>(new StandardMaterial(*this));
}

// The shader multiplies by this texture: red is occlusion, which darkens ambient light only, green
// scales roughness and blue scales metallic. While it is set, the separate roughness texture is
// not read.
void StandardMaterial::set_orm_texture(std::shared_ptr<Texture> texture) {
  // The flag must be set first: the move on the next line leaves `texture` null. The other texture
  // setters depend on the same order.
  set_param("u_has_orm_tex", texture != nullptr);
  set_param("u_orm_tex", std::move(texture));
}

// Only the red channel counts, multiplied by the roughness value, so a roughness of 0 hides the
// texture.
void StandardMaterial::set_roughness_texture(std::shared_ptr<Texture> texture) {
  set_param("u_has_roughness_tex", texture != nullptr);
  set_param("u_roughness_tex", std::move(texture));
}

// Unshaded fragments leave the shader after the alpha test but before any lighting, so normal,
// roughness and metallic settings have no effect on them.
void StandardMaterial::set_shading(Shading mode) {
  _shading = mode;
  set_param("u_unshaded", mode == Shading::Unshaded);
}

// Vertices move along their normals in model space, before the world transform, so the node's
// scale applies as well: 0.1 under a scale of 2 moves a surface by 0.2. A negative value shrinks
// the mesh.
void StandardMaterial::set_grow(float metres) {
  _grow = metres;
  set_param("u_grow", metres);
}

// Fragments whose final alpha is below the threshold are discarded; one exactly at it is kept, so
// 0 switches the test off for ordinary alpha.
void StandardMaterial::set_alpha_scissor(float threshold) {
  _alpha_scissor = std::clamp(threshold, 0.0f, 1.0f);
  set_param("u_alpha_scissor", _alpha_scissor);
}

// Lighting is computed in linear space, so the colour is converted here, once per change; alpha is
// not a colour and passes through. _albedo keeps the sRGB value as given.
void StandardMaterial::set_albedo(Color srgb) {
  _albedo = srgb;
  set_param("u_albedo", glm::vec4(linear_rgb(srgb), srgb.a));
}

// The shader converts the sampled colour from sRGB itself, so the texture must deliver sRGB
// values; a format that the GPU already converts would be converted twice.
void StandardMaterial::set_albedo_texture(std::shared_ptr<Texture> texture) {
  set_param("u_has_albedo_tex", texture != nullptr);
  set_param("u_albedo_tex", std::move(texture));
}

// Sampled values are mapped from 0..1 to -1..1, so a texel of (0.5, 0.5, 1) leaves the surface
// normal as it is.
void StandardMaterial::set_normal_texture(std::shared_ptr<Texture> texture) {
  set_param("u_has_normal_tex", texture != nullptr);
  set_param("u_normal_tex", std::move(texture));
}

// The shader's highlight exponent is 2^(11 * (1 - roughness) + 1): roughness 1 gives 2, 0.5 gives
// about 91 and 0 gives 4096.
void StandardMaterial::set_roughness(float roughness) {
  _roughness = std::clamp(roughness, 0.0f, 1.0f);
  set_param("u_roughness", _roughness);
}

// Towards 1 the diffuse part fades out and the highlight colour moves from a grey 0.04 to the
// albedo.
void StandardMaterial::set_metallic(float metallic) {
  _metallic = std::clamp(metallic, 0.0f, 1.0f);
  set_param("u_metallic", _metallic);
}

// The shader compares this number with 1 (multiply the vertex colour as it is) and 2 (convert it
// from sRGB first), and ignores vertex colours for other values, so the enum's numbering must stay
// in step with the GLSL.
void StandardMaterial::set_vertex_color(VertexColor mode) {
  _vertex_color = mode;
  set_param("u_vertex_color", static_cast<int>(mode));
}

}  // namespace qv::render

/*
 * Draws a frame of 3D items in linear colour into a half-float buffer, then tone maps it into the
 * caller's framebuffer as sRGB. render() runs the steps in a fixed order: buffers, bones, lights,
 * culling and queueing, shadow map, opaque items, sky, blended items, multisample resolve, finish.
 * The steps hand data on through members refilled for each frame, such as the bone offsets,
 * prepared lights, point sets and queues, so a helper relies on the steps before it having run.
 * Buffers, programs and shader variants are kept from frame to frame.
 */
#include "engine/render/renderer3d.h"

#include <epoxy/gl.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/render/gl_objects.h"
#include "engine/render/noise_texture.h"
#include "engine/render/srgb.h"

namespace qv::render {

namespace {

// One triangle that covers the screen, made from the vertex number alone: 0, 1 and 2 give (-1,
// -1), (3, -1) and (-1, 3). The parts beyond 1 are clipped, and v_uv runs 0..1 over what is left.
// It needs no vertex buffer, only a bound vertex array object.
constexpr const char* FINISH_VERTEX = R"(#version 330 core
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  v_uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Compiled once per tone curve and per opaque or transparent frame (the defines in front pick them): a
// software rasteriser runs both sides of a branch for every pixel, and this pass covers the whole frame.
constexpr const char* FINISH_FRAGMENT = R"(
in vec2 v_uv;
uniform sampler2D u_source;
uniform float u_exposure;
uniform float u_white;
out vec4 o_color;
vec3 aces(vec3 x) {
  return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
vec3 to_srgb(vec3 c) {
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  vec4 source = texture(u_source, v_uv);
#if TRANSPARENT
  // A transparent frame holds premultiplied colour: the curve runs on the straight colour, so that a
  // half-covered edge gets the same tone as its middle.
  float alpha = clamp(source.a, 0.0, 1.0);
  vec3 c = max(source.rgb / max(alpha, 1e-4) * u_exposure, vec3(0.0));
#else
  float alpha = 1.0;
  vec3 c = max(source.rgb * u_exposure, vec3(0.0));
#endif
#if TONE_MODE == 1
  c = c * (1.0 + c / (u_white * u_white)) / (1.0 + c);
#elif TONE_MODE == 2
  c = aces(c) / aces(vec3(u_white));
#endif
  o_color = vec4(to_srgb(clamp(c, 0.0, 1.0)) * alpha, alpha);
}
)";

// What a mesh whose own shader does not compile is drawn with: loud magenta, lit by nothing, so that the
// fault shows where it is instead of leaving a hole.
constexpr const char* FALLBACK_SHADER = R"(
#ifdef VERTEX
void main() { gl_Position = qv_projection * qv_view * qv_world_model() * vec4(a_position, 1.0); }
#endif
#ifdef FRAGMENT
void main() { frag_color = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
)";

// Depth only, for the shadow map: every caster (one copy or many) with the same transform as when it is
// drawn. CUTOUT is for a caster whose material cuts out by its albedo texture's alpha (leaves, lace): its
// holes let the light through. Only those pay for the texture read and the discard, which also turns off
// the early depth test.
constexpr const char* SHADOW_SHADER = R"(
#ifdef VERTEX
#ifdef CUTOUT
out vec2 v_uv;
#endif
void main() {
#ifdef CUTOUT
  v_uv = a_uv;
#endif
  gl_Position = qv_projection * qv_view * qv_world_model() * vec4(a_position, 1.0);
}
#endif
#ifdef FRAGMENT
#ifdef CUTOUT
in vec2 v_uv;
uniform sampler2D u_albedo_tex;
uniform float u_albedo_alpha;
uniform float u_alpha_scissor;
#endif
void main() {
#ifdef CUTOUT
  if (texture(u_albedo_tex, v_uv).a * u_albedo_alpha < u_alpha_scissor) discard;
#endif
  frag_color = vec4(1.0);
}
#endif
)";

// The sky behind everything: from the horizon colour up to the zenith's, the sun's halo and disc, and
// clouds on a plane overhead that thin out towards the horizon. At the horizon it is exactly
// qv_horizon_color(), the colour fog takes there. CLOUDS compiles the clouds in; a sky without them does
// not pay for them in every pixel. The ray from the near to the far plane is affine across the screen, so
// the vertices find it and each pixel only normalises it.
constexpr const char* SKY_SHADER = R"(
uniform mat4 u_inverse_view_projection;
#ifdef VERTEX
out vec3 v_ray;
void main() {
  vec2 ndc = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  vec4 far = u_inverse_view_projection * vec4(ndc, 1.0, 1.0);
  vec4 near = u_inverse_view_projection * vec4(ndc, -1.0, 1.0);
  v_ray = far.xyz / far.w - near.xyz / near.w;
  gl_Position = vec4(ndc, 1.0, 1.0);
}
#endif
#ifdef FRAGMENT
in vec3 v_ray;
uniform vec3 u_zenith;
uniform vec2 u_sun_disc;  // the cosine of the disc's radius, its brightness over the sun colour
#ifdef CLOUDS
uniform vec4 u_clouds;    // cover, scale, wind x, wind z
uniform vec3 u_cloud_color;
uniform sampler2D u_cloud_noise;
#endif
void main() {
  vec3 d = normalize(v_ray);
  if (d.y < 0.0) {
    // Below the horizon (past the end of the sea): the colour far fog takes that way.
    frag_color = vec4(qv_horizon_color(d), 1.0);
    return;
  }
  float up = d.y;
  // Level at the horizon, so the band just above it is the horizon's colour that fog takes.
  vec3 color = mix(qv_sky_horizon, u_zenith, smoothstep(0.0, 0.7, up));
  float toward_sun = max(dot(d, qv_sun_dir), 0.0);
  color += qv_sun_color * pow(toward_sun, qv_sun_glow.x) * qv_sun_glow.y;
  color += qv_sun_color * u_sun_disc.y * smoothstep(u_sun_disc.x - 0.0004, u_sun_disc.x, toward_sun);
#ifdef CLOUDS
  if (up > 0.0) {
    vec2 uv = d.xz / (up + 0.08) * u_clouds.y + u_clouds.zw * qv_time;
    float n = texture(u_cloud_noise, uv).r;
    float cover = smoothstep(1.0 - u_clouds.x, 1.0 - u_clouds.x + 0.3, n) * smoothstep(0.0, 0.25, up);
    vec3 lit = u_cloud_color * (qv_sky_horizon + qv_sun_color * 0.6) * (0.75 + 0.25 * n);
    color = mix(color, lit, cover * 0.9);
  }
#endif
  frag_color = vec4(color, 1.0);
}
#endif
)";

constexpr int SHADOW_UNIT = 15;  // the last unit GL 3.3 promises; materials count theirs from 0
// Next to the shadow map at the top end, away from the material textures that count up from 0.
constexpr int BONE_UNIT = 14;

// The #version line must come first in a shader, so it leads the defines and FINISH_FRAGMENT has
// none of its own. Mode 1 on an opaque frame yields TONE_MODE 1 and TRANSPARENT 0; a mode other
// than 1 or 2 compiles no curve, only the clamp and the sRGB step.
Result<GLuint> link_finish_program(int mode, bool transparent) {
  const std::string defines = fmt::format("#version 330 core\n#define TONE_MODE {}\n#define TRANSPARENT {}\n",
                                          mode, transparent ? 1 : 0);
  const char* vertex[] = {FINISH_VERTEX};
  const char* fragment[] = {defines.c_str(), FINISH_FRAGMENT};
  return build_program("renderer3d: the finishing shader", vertex, fragment);
}

// The six planes of the view frustum, (a, b, c, d) with the inside where a·x + b·y + c·z + d >= 0.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& view_projection) {
  // After the transpose, m[i] is row i of the matrix. Clip space keeps -w <= x, which is row 3 +
  // row 0 >= 0, and x <= w, which is row 3 - row 0 >= 0; y and z go the same way. The planes are
  // not normalised, so only the sign of a result has meaning, not its size.
  glm::mat4 m = glm::transpose(view_projection);
  return {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
}

// Errs towards drawing: a box near a corner of the frustum can be out of view without being wholly
// behind a single plane, and then counts as visible.
bool outside(const std::array<glm::vec4, 6>& planes, const Aabb& box) {
  for (const glm::vec4& p : planes) {
    // The corner farthest along the plane's normal: if even it is behind, the whole box is.
    glm::vec3 far{p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y,
                  p.z >= 0 ? box.max.z : box.min.z};
    if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0) return true;
  }
  return false;
}

// Points towards the sun, whereas a light's direction is the way its light travels, hence the
// minus sign. Without a direction in the sky the first light stands in, and without a usable one
// there either, the sun is straight overhead.
glm::vec3 sun_direction(const Frame3D& frame) {
  glm::vec3 d = frame.environment.sky.sun_direction;
  if (glm::length(d) < 1e-6f) d = frame.lights.empty() ? glm::vec3(0, 1, 0) : -frame.lights[0].direction;
  float len = glm::length(d);
  return len > 1e-6f ? d / len : glm::vec3(0, 1, 0);
}

// The sphere around the part of the view frustum nearer than `distance`: in world space, whatever way the
// camera turns, so the shadow map's texels keep their size.
glm::vec4 near_view_sphere(const CameraView& camera, float distance) {
  // Takes the frustum's four corner rays in view space, cuts each at `distance`, and moves the
  // eight end points into world space.
  glm::mat4 inverse_projection = glm::inverse(camera.projection);
  glm::mat4 inverse_view = glm::inverse(camera.view);
  std::array<glm::vec3, 8> points;
  int k = 0;
  for (float x : {-1.0f, 1.0f}) {
    for (float y : {-1.0f, 1.0f}) {
      glm::vec4 n = inverse_projection * glm::vec4(x, y, -1.0f, 1.0f);
      glm::vec4 f = inverse_projection * glm::vec4(x, y, 1.0f, 1.0f);
      glm::vec3 near = glm::vec3(n) / n.w, far = glm::vec3(f) / f.w;
      // The camera looks along -z in view space, so the sign is turned to get depths that grow
      // away from it.
      float dn = -near.z, df = -far.z;
      // The corner ray at the depth `distance` (short of it when the frustum ends first).
      float t = df > dn ? std::clamp((distance - dn) / (df - dn), 0.0f, 1.0f) : 1.0f;
      points[k++] = glm::vec3(inverse_view * glm::vec4(near, 1.0f));
      points[k++] = glm::vec3(inverse_view * glm::vec4(near + (far - near) * t, 1.0f));
    }
  }
  // The centre is the mean of the eight points.
  glm::vec3 center(0.0f);
  for (const glm::vec3& p : points)
    center += p / 8.0f;
  // The farthest point sets the radius. It is rounded up below, 10.1 to 10.25 for example, and is
  // at least 0.25, so the projection built from it cannot have zero width.
  float radius = 0.0f;
  for (const glm::vec3& p : points)
    radius = std::max(radius, glm::length(p - center));
  // Whole quarter metres, so that rounding never changes the texel size from frame to frame.
  return {center, std::max(std::ceil(radius * 4.0f) / 4.0f, 0.25f)};
}

// glUniform writes to the program in use, so the caller must have made this shader's program
// current, as draw_queue() and draw_sky() do.
void set_frame_uniforms(Shader& shader, const Frame3D& frame) {
  auto loc = [&](const char* name) { return shader.uniform_location(name); };
  glUniformMatrix4fv(loc("qv_view"), 1, GL_FALSE, glm::value_ptr(frame.camera.view));
  glUniformMatrix4fv(loc("qv_projection"), 1, GL_FALSE, glm::value_ptr(frame.camera.projection));
  glUniform3fv(loc("qv_camera_pos"), 1, glm::value_ptr(frame.camera.position));
  const Environment& env = frame.environment;
  // The density rides in the fourth component. Fog that is off is sent as density 0, so no
  // separate switch is needed.
  glm::vec4 fog(linear_rgb(env.fog_color), env.fog == Fog::On ? env.fog_density : 0.0f);
  glUniform4fv(loc("qv_fog"), 1, glm::value_ptr(fog));
  glUniform1f(loc("qv_time"), static_cast<float>(frame.time_s));
  glUniform1i(loc("qv_fog_sky"), env.background == Background::Sky ? 1 : 0);
  glUniform3fv(loc("qv_sky_horizon"), 1, glm::value_ptr(linear_rgb(env.sky.horizon)));
  // The same direction for the fog and for the sky pass, as both set their frame uniforms here.
  glUniform3fv(loc("qv_sun_dir"), 1, glm::value_ptr(sun_direction(frame)));
  // The energy is applied after the conversion to linear, where doubling it doubles the light.
  glUniform3fv(loc("qv_sun_color"), 1, glm::value_ptr(linear_rgb(env.sky.sun_color) * env.sky.sun_energy));
  glUniform2f(loc("qv_sun_glow"), std::max(env.sky.sun_glow_power, 1.0f), env.sky.sun_glow);
  // A sampler uniform takes the number of the texture unit, not the texture's name.
  glUniform1i(loc("qv_shadow_map"), SHADOW_UNIT);
}

// Sets culling, blending and depth writing in full for each material, so nothing carries over from
// the one drawn before.
void apply_state(const ShaderMaterial& material) {
  switch (material.cull_mode()) {
    case CullMode::Back:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    case CullMode::Front:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case CullMode::Disabled:
      glDisable(GL_CULL_FACE);
      break;
  }
  if (material.blend_mode() == BlendMode::Alpha) {
    glEnable(GL_BLEND);
    // The alpha factors differ from the colour's so that coverage adds up properly: 0.5 drawn over
    // 0.5 gives 0.5 + 0.5 × 0.5 = 0.75. With the colour factors it would stay at 0.5, and a
    // transparent frame would come out too thin there.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else if (material.blend_mode() == BlendMode::Add) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);  // the coverage below stays as it was
  } else {
    glDisable(GL_BLEND);
  }
  // This mask also governs glClear, which is why render() and render_shadow() turn it on again
  // before they clear.
  glDepthMask(material.depth_write() == DepthWrite::On ? GL_TRUE : GL_FALSE);
}

}  // namespace

// Needs the GL context current that the renderer will live in. The shaders compiled here make an
// unfit driver fail at once; the other tone curves, the cloudy sky and the material variants are
// left until they are first needed. On an early return the destructor cleans up what exists so
// far.
Result<std::unique_ptr<Renderer3D>> Renderer3D::create() {
  std::unique_ptr<Renderer3D> r(new Renderer3D());
  // Kept for the destructor, which may free the objects only under a fitting context.
  r->_context = current_gl_context();
  // Decides whether draw_queue() flushes ahead of the first skinned item of the opaque queue.
  r->_split_skinned = is_software_rasteriser();
  // The plain curve on an opaque frame is linked now, so that a driver that cannot take the pass fails here.
  if (auto finish = r->finish_program(ToneMapping::Linear, false); !finish)
    return std::unexpected(finish.error());
  // Holds no attributes. The full-screen triangles need it because a core profile does not draw
  // without a vertex array object bound.
  glGenVertexArrays(1, &r->_empty_vao);
  r->_fallback = std::make_shared<ShaderMaterial>(Shader::from_source("fallback", FALLBACK_SHADER));
  // Both sides are shown, so the fault is seen from wherever the camera stands.
  r->_fallback->set_cull_mode(CullMode::Disabled);
  if (auto compiled = r->_fallback->shader()->compile(); !compiled) return std::unexpected(compiled.error());
  r->_shadow_shader = Shader::from_source("renderer3d: the shadow shader", SHADOW_SHADER);
  if (auto compiled = r->_shadow_shader->compile(); !compiled) return std::unexpected(compiled.error());
  // With the plain shader, this one and the two skinned ones cover each pairing of cutout and
  // skinning, so render_shadow() only has to pick.
  r->_shadow_cutout_shader = r->_shadow_shader->variant("#define CUTOUT\n");
  if (auto compiled = r->_shadow_cutout_shader->compile(); !compiled)
    return std::unexpected(compiled.error());
  r->_shadow_skinned_shader = r->_shadow_shader->variant(SKINNED_DEFINE);
  if (auto compiled = r->_shadow_skinned_shader->compile(); !compiled)
    return std::unexpected(compiled.error());
  r->_shadow_cutout_skinned_shader =
      r->_shadow_shader->variant(std::string("#define CUTOUT\n") + SKINNED_DEFINE);
  if (auto compiled = r->_shadow_cutout_skinned_shader->compile(); !compiled)
    return std::unexpected(compiled.error());
  r->_sky_shader = Shader::from_source("renderer3d: the sky shader", SKY_SHADER);
  if (auto compiled = r->_sky_shader->compile(); !compiled) return std::unexpected(compiled.error());
  return r;
}

// Names still at 0 were never created and are passed over: the multisampled buffers, the shadow
// map and the bone texture come into being only when a frame needs them.
Renderer3D::~Renderer3D() {
  if (!may_free_gl_object(_context, "3D renderer")) return;
  if (_hdr_framebuffer) glDeleteFramebuffers(1, &_hdr_framebuffer);
  if (_hdr_color) glDeleteTextures(1, &_hdr_color);
  if (_hdr_depth) glDeleteRenderbuffers(1, &_hdr_depth);
  if (_msaa_framebuffer) glDeleteFramebuffers(1, &_msaa_framebuffer);
  if (_msaa_color) glDeleteRenderbuffers(1, &_msaa_color);
  if (_msaa_depth) glDeleteRenderbuffers(1, &_msaa_depth);
  for (const FinishProgram& f : _finish)
    if (f.program) glDeleteProgram(f.program);
  if (_empty_vao) glDeleteVertexArrays(1, &_empty_vao);
  if (_shadow_framebuffer) glDeleteFramebuffers(1, &_shadow_framebuffer);
  if (_shadow_depth) glDeleteTextures(1, &_shadow_depth);
  if (_bone_texture) glDeleteTextures(1, &_bone_texture);
}

// Only notes the wish, held between 1 and what the driver offers. The buffers change at the next
// render(), when ensure_buffer() sees that the count differs.
void Renderer3D::set_samples(int samples) {
  GLint most = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  _samples = std::clamp(samples, 1, std::max(1, static_cast<int>(most)));
}

Result<void> Renderer3D::ensure_buffer(Vec2i size) {
  // The common case: the size and sample count are those of the last frame, and nothing is
  // touched.
  if (_hdr_framebuffer && _hdr_size == size && _buffer_samples == _samples) return {};
  if (size.x <= 0 || size.y <= 0) return fail(fmt::format("renderer3d: empty target {}x{}", size.x, size.y));
  if (!_hdr_framebuffer) {
    glGenFramebuffers(1, &_hdr_framebuffer);
    glGenTextures(1, &_hdr_color);
    glGenRenderbuffers(1, &_hdr_depth);
  }
  glBindTexture(GL_TEXTURE_2D, _hdr_color);
  // Half floats hold light above 1, which the tone curve needs to see. Nearest filtering is
  // enough, since the finishing pass reads one texel for each pixel.
  define_target_texture(size, GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, _hdr_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _hdr_color, 0);
  attach_depth_stencil(_hdr_depth, size);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // Forgetting the size keeps the shortcut at the top from taking this unfinished buffer as
    // ready, so the next frame tries again.
    _hdr_size = {0, 0};
    return fail(fmt::format("renderer3d: HDR buffer incomplete (0x{:x})", status));
  }
  // Drawing goes to multisampled renderbuffers, which the finishing shader cannot sample; render()
  // resolves them into _hdr_color first.
  if (_samples > 1) {
    if (!_msaa_framebuffer) {
      glGenFramebuffers(1, &_msaa_framebuffer);
      glGenRenderbuffers(1, &_msaa_color);
      glGenRenderbuffers(1, &_msaa_depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _msaa_framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _msaa_color);
    // The format is that of _hdr_color, as a multisample resolve needs both sides to agree. The
    // depth buffer below must have the same sample count, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_RGBA16F, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _msaa_color);
    glBindRenderbuffer(GL_RENDERBUFFER, _msaa_depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, _samples, GL_DEPTH24_STENCIL8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _msaa_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      _hdr_size = {0, 0};
      return fail(fmt::format("renderer3d: {}x multisampled buffer incomplete (0x{:x})", _samples, status));
    }
  } else if (_msaa_framebuffer) {
    // Back to one sample. The names must return to 0, because render() decides by
    // _msaa_framebuffer where to draw and whether to resolve.
    glDeleteFramebuffers(1, &_msaa_framebuffer);
    glDeleteRenderbuffers(1, &_msaa_color);
    glDeleteRenderbuffers(1, &_msaa_depth);
    _msaa_framebuffer = _msaa_color = _msaa_depth = 0;
  }
  // Recorded only once all buffers are complete, since these two values are what the shortcut
  // trusts.
  _buffer_samples = _samples;
  _hdr_size = size;
  return {};
}

// Draws into the rectangle of `size` at `origin` of the given framebuffer. The origin matters to
// the finishing pass alone, as the buffers before it start at 0, 0. The queues hold pointers into
// frame.items, so the items must stay put until this returns.
Result<void> Renderer3D::render(const Frame3D& frame, unsigned framebuffer, Vec2i size, Vec2i origin) {
  _stats = {};
  // An empty target, such as a minimised window, counts as success with nothing drawn.
  if (size.x <= 0 || size.y <= 0) return {};
  if (auto r = ensure_buffer(size); !r) return r;
  // Comes before the queueing below, which asks bone_offset() for each item.
  upload_bones(frame);

  // Queue what the camera can see.
  _opaque.clear();
  _blended.clear();
  // Fills _points and empties _point_sets, both of which the loop below works with.
  prepare_lights(frame);
  auto planes = frustum_planes(frame.camera.projection * frame.camera.view);
  for (const DrawItem& item : frame.items) {
    if (!item.mesh || !item.material || item.mesh->triangle_count() == 0) continue;
    if (item.instances && item.instances->count() == 0) continue;
    // The item's own bounds win if it has any, then those around all its copies, then the mesh's.
    const Aabb& local = !item.bounds.is_empty() ? item.bounds
                        : item.instances        ? item.instances->bounds(item.mesh->aabb())
                                                : item.mesh->aabb();
    Aabb box = local.transformed(item.model);
    // An empty box says nothing about where the item is, so it is drawn rather than culled.
    if (!box.is_empty() && outside(planes, box)) {
      ++_stats.culled;
      continue;
    }
    float distance = glm::length(box.center() - frame.camera.position);
    // -1 stands for no point light in reach; otherwise it is an index into _point_sets, so the
    // queue entries stay small while they are sorted.
    int points = -1;
    if (!_points.empty()) {
      if (PointSet set = choose_points(box, item.layers); set.count > 0) {
        points = static_cast<int>(_point_sets.size());
        _point_sets.push_back(set);
      }
    }
    (item.material->blend_mode() == BlendMode::Opaque ? _opaque : _blended)
        .push_back({&item, distance, points, bone_offset(frame, item) >= 0});
  }
  // Without this reset, a frame with no shadow would go on using the light and map of an earlier
  // one.
  _shadow_light = -1;
  if (_settings.shadows) {
    // Only the first light that asks for a shadow is tried, because there is one map. The break
    // also holds if its map could not be made.
    for (int i = 0; i < _light_count; ++i) {
      if (!_light_shadow[i]) continue;
      if (render_shadow(frame, i)) _shadow_light = i;
      break;
    }
  }
  // The frame's base value; set_lights() adds the ambient lights that match an item's layers.
  _frame_ambient = linear_rgb(frame.environment.ambient_color) * frame.environment.ambient_energy;
  _ambient_lights = frame.ambient_lights;
  // Render priority rules, and the keys after it save program and material switches. Distance
  // comes last and runs front to back, so that near surfaces hide far ones before their pixels are
  // shaded.
  std::sort(_opaque.begin(), _opaque.end(), [](const Queued& a, const Queued& b) {
    const ShaderMaterial* ma = a.item->material;
    const ShaderMaterial* mb = b.item->material;
    if (ma->render_priority() != mb->render_priority()) return ma->render_priority() < mb->render_priority();
    if (a.skinned != b.skinned) return b.skinned;  // see _split_skinned
    // std::less gives an order for unrelated pointers, which the plain < does not promise. The
    // order itself has no meaning; it only puts equal materials side by side.
    if (ma != mb) return std::less<>{}(ma, mb);
    // Those with point lights and those without are drawn with two programs: one switch between them.
    if ((a.points >= 0) != (b.points >= 0)) return a.points < 0;
    return a.distance < b.distance;
  });
  // Far to near within a priority, because each blended surface mixes with what is already behind
  // it. Materials are not grouped here, as that would break this order.
  std::sort(_blended.begin(), _blended.end(), [](const Queued& a, const Queued& b) {
    int pa = a.item->material->render_priority(), pb = b.item->material->render_priority();
    if (pa != pb) return pa < pb;
    return a.distance > b.distance;
  });

  // With multisampling on, the scene goes to the multisampled buffer and _hdr_color is filled
  // later by the resolve.
  glBindFramebuffer(GL_FRAMEBUFFER, _msaa_framebuffer ? _msaa_framebuffer : _hdr_framebuffer);
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  // A transparent frame starts as black with alpha 0, so that uncovered pixels let the target's
  // backdrop through.
  glm::vec3 sky = _transparent ? glm::vec3(0.0f) : linear_rgb(frame.environment.sky_color);
  glClearColor(sky.r, sky.g, sky.b, _transparent ? 0.0f : 1.0f);
  glClearDepth(1.0);
  // The last blended material of an earlier frame may have turned depth writes off, and the depth
  // clear below would then do nothing.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glFrontFace(GL_CCW);

  glActiveTexture(GL_TEXTURE0 + SHADOW_UNIT);
  // Stays bound for the whole scene on its own unit. Going back to unit 0 afterwards keeps later
  // texture binds from replacing it.
  glBindTexture(GL_TEXTURE_2D, _shadow_light >= 0 ? _shadow_depth : 0);
  glActiveTexture(GL_TEXTURE0);
  draw_queue(_opaque, frame, _split_skinned);
  // After the opaque items, so it is shaded only where they left gaps, and before the blended
  // ones, which have to mix with it.
  if (frame.environment.background == Background::Sky && !_transparent) draw_sky(frame);
  draw_queue(_blended, frame);
  if (_msaa_framebuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _msaa_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _hdr_framebuffer);
    // Averages the samples into _hdr_color. Source and target rectangles are equal, as a
    // multisample resolve may not scale. Depth is left behind, since nothing after this reads it.
    glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  // Finish: tone mapping and sRGB into the target.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(origin.x, origin.y, size.x, size.y);
  // The triangle is to overwrite the rectangle whatever the target holds, so the depth test,
  // culling and blending left by the last material are all switched off.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  const Environment& env = frame.environment;
  auto finish = finish_program(env.tone_mapping, _transparent);
  if (!finish) return std::unexpected(finish.error());
  const FinishProgram& f = **finish;
  glUseProgram(f.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, _hdr_color);
  glUniform1i(f.source, 0);
  glUniform1f(f.exposure, env.exposure);
  // The curves divide by a value made from the white point, so it is kept above 0.
  glUniform1f(f.white, std::max(env.white, 1e-3f));
  glBindVertexArray(_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  return {};
}

// Links a program on its first use and keeps it. The slot is the mode times 2, plus 1 for
// transparent: mode 2 on a transparent frame is slot 5. A failed link leaves the slot at 0, so the
// next call tries again.
Result<const Renderer3D::FinishProgram*> Renderer3D::finish_program(ToneMapping mode, bool transparent) {
  // Keeps an odd enum value from reaching past the end of _finish.
  const int m = std::clamp(static_cast<int>(mode), 0, TONE_MODES - 1);
  FinishProgram& f = _finish[static_cast<std::size_t>(m * 2 + (transparent ? 1 : 0))];
  if (!f.program) {
    auto program = link_finish_program(m, transparent);
    if (!program) return std::unexpected(program.error());
    f.program = *program;
    f.source = glGetUniformLocation(f.program, "u_source");
    f.exposure = glGetUniformLocation(f.program, "u_exposure");
    f.white = glGetUniformLocation(f.program, "u_white");
  }
  return &f;
}

// Brings the lights into the form the draws use, once per frame: unit directions, and linear
// colours with the energy multiplied in.
void Renderer3D::prepare_lights(const Frame3D& frame) {
  // Lights beyond MAX_LIGHTS are dropped in list order, so the ones that matter most belong first.
  _light_count = static_cast<int>(std::min<std::size_t>(frame.lights.size(), MAX_LIGHTS));
  for (int i = 0; i < _light_count; ++i) {
    const DirectionalLight& l = frame.lights[static_cast<std::size_t>(i)];
    float len = glm::length(l.direction);
    // A light without a direction shines straight down, which avoids a division by 0.
    _light_dirs[i] = len > 0 ? l.direction / len : glm::vec3(0, -1, 0);
    _light_colors[i] = linear_rgb(l.color) * l.energy;
    _light_masks[i] = l.cull_mask;
    _light_shadow[i] = l.shadow;
  }
  _points.clear();
  _point_sets.clear();
  for (const PointLight& p : frame.point_lights) {
    glm::vec3 color = linear_rgb(p.color) * p.energy;
    // The strongest channel serves as the light's weight when choose_points() ranks the lights for
    // an item.
    float brightness = std::max({color.r, color.g, color.b});
    // Nothing to add (and nothing a NaN could spoil): left out before any draw looks at it.
    if (!(brightness > 0.0f) || !(p.range > 0.0f) || !std::isfinite(brightness) || !std::isfinite(p.range) ||
        !std::isfinite(p.position.x + p.position.y + p.position.z))
      continue;
    _points.push_back({p.position, p.range, color, brightness, p.cull_mask});
  }
}

// Picks up to MAX_POINT_LIGHTS lights that reach the box, brightest first. Uses the list made by
// prepare_lights() and gives back indices into it.
Renderer3D::PointSet Renderer3D::choose_points(const Aabb& box, uint32_t layers) const {
  PointSet set;
  std::array<float, MAX_POINT_LIGHTS> score{};
  for (std::size_t i = 0; i < _points.size(); ++i) {
    const PreparedPoint& p = _points[i];
    if ((p.mask & layers) == 0) continue;
    // Measured to the nearest point of the box, so a light inside it has distance 0. An empty box
    // gets 0 as well and is taken to be in reach of each light.
    float d = box.is_empty() ? 0.0f : glm::length(glm::clamp(p.position, box.min, box.max) - p.position);
    if (d >= p.range) continue;
    // Falls smoothly to 0 at the range: with range 10 and distance 5, x is 0.5, f is 0.75, and the
    // light counts with 0.75² = 0.5625 of its brightness.
    float x = d / p.range, f = 1.0f - x * x;
    float s = p.brightness * f * f;
    // Kept in falling order: the new one goes in before the first it outshines, the dimmest falls off.
    int at = set.count;
    // Strictly less, so of two equal lights the earlier in the list stays ahead and the choice
    // does not flicker.
    while (at > 0 && score[at - 1] < s)
      --at;
    // Full, and dimmer than all that are kept.
    if (at >= MAX_POINT_LIGHTS) continue;
    // Makes room from the back. The start is capped at the last slot, so in a full list the
    // dimmest entry is overwritten instead of moved past the end.
    for (int k = std::min(set.count, MAX_POINT_LIGHTS - 1); k > at; --k) {
      score[k] = score[k - 1];
      set.index[k] = set.index[k - 1];
    }
    score[at] = s;
    set.index[at] = static_cast<int>(i);
    set.count = std::min(set.count + 1, MAX_POINT_LIGHTS);
  }
  return set;
}

// Sends one item's chosen lights to the program in use. Called only for sets with at least one
// light, as the queue marks items without any by -1.
void Renderer3D::set_points(Shader& shader, const PointSet& points) {
  for (int k = 0; k < points.count; ++k) {
    const PreparedPoint& p = _points[static_cast<std::size_t>(points.index[k])];
    // The inverse range goes along as w. It is finite, because prepare_lights() let only ranges
    // above 0 through.
    _draw_point_pos[k] = glm::vec4(p.position, 1.0f / p.range);
    _draw_point_colors[k] = p.color;
  }
  glUniform1i(shader.uniform_location("qv_point_light_count"), points.count);
  glUniform4fv(shader.uniform_location("qv_point_light_pos"), points.count,
               glm::value_ptr(_draw_point_pos[0]));
  glUniform3fv(shader.uniform_location("qv_point_light_color"), points.count,
               glm::value_ptr(_draw_point_colors[0]));
}

// Sends the directional lights that share a layer with the item, packed without gaps, and the
// ambient light for the same layers.
void Renderer3D::set_lights(Shader& shader, uint32_t layers) {
  int count = 0;
  int shadow = -1;
  for (int i = 0; i < _light_count; ++i) {
    if ((_light_masks[i] & layers) == 0) continue;
    // The shader counts in the packed list: if light 1 of three is masked out and light 2 casts
    // the shadow, that is 1 here. It stays -1 when the shadow's light does not reach these layers.
    if (i == _shadow_light) shadow = count;
    _draw_dirs[count] = _light_dirs[i];
    _draw_colors[count] = _light_colors[i];
    ++count;
  }
  glm::vec3 ambient = _frame_ambient;
  for (const AmbientLight& a : _ambient_lights)
    if (a.cull_mask & layers) ambient += linear_rgb(a.color) * a.energy;
  glUniform1i(shader.uniform_location("qv_light_count"), count);
  glUniform1i(shader.uniform_location("qv_shadow_light"), shadow);
  // No light may be left for these layers, and then the arrays hold nothing of use. The ambient
  // light below is sent all the same.
  if (count > 0) {
    glUniform3fv(shader.uniform_location("qv_light_dir"), count, glm::value_ptr(_draw_dirs[0]));
    glUniform3fv(shader.uniform_location("qv_light_color"), count, glm::value_ptr(_draw_colors[0]));
  }
  glUniform3fv(shader.uniform_location("qv_ambient"), 1, glm::value_ptr(ambient));
}

// Draws a sorted queue and sends state only where it differs from the draw before. The current_*
// values mirror what the bound program holds, so they must be reset whenever the program changes.
void Renderer3D::draw_queue(std::span<Queued> queue, const Frame3D& frame, bool flush_before_skinned) {
  unsigned current_program = 0;
  ShaderMaterial* current_material = nullptr;
  uint32_t current_layers = 0;
  bool current_instanced = false;
  PointSet current_points;
  bool flushed = false;
  for (const Queued& q : queue) {
    ShaderMaterial* material = q.item->material;
    int bones = bone_offset(frame, *q.item);
    // Happens at most once, at the first skinned draw, and is left out if that draw opens the
    // queue, with nothing before it to flush.
    if (flush_before_skinned && q.skinned && !flushed) {
      if (&q != queue.data()) glFlush();
      flushed = true;
    }
    // Without the sky pass the fog is the flat colour, and without a shadow map nothing is shadowed: the
    // variants leave the sky's horizon and the shadow taps out.
    const unsigned variant = (bones >= 0 ? VARIANT_SKINNED : 0u) |
                             (frame.environment.background != Background::Sky ? VARIANT_FLAT_FOG : 0u) |
                             (_shadow_light < 0 ? VARIANT_NO_SHADOW : 0u) |
                             (q.points >= 0 ? VARIANT_POINT_LIGHTS : 0u);
    Shader* chosen = &variant_for(material->shader(), variant);
    // A broken shader was logged once when it failed; its draws show in the fallback.
    if (!chosen->program()) {
      // The same variant flags are used, so a skinned mesh shows its current pose in the fallback
      // too.
      material = _fallback.get();
      chosen = &variant_for(material->shader(), variant);
    }
    Shader& shader = *chosen;
    unsigned program = shader.program();
    // Frame and shadow uniforms go with the program, so they are sent on each switch, even back to
    // a program used earlier in the queue.
    if (program != current_program) {
      glUseProgram(program);
      set_frame_uniforms(shader, frame);
      if (_shadow_light >= 0) {
        glUniformMatrix4fv(shader.uniform_location("qv_shadow_matrix"), 1, GL_FALSE,
                           glm::value_ptr(_shadow_matrix));
        float distance = _settings.shadow_distance;
        // In order: one texel as a share of the map, one and a half texels in world units, and two
        // distances. A shadow distance of 50 gives 40 and 50 for the last two.
        glUniform4f(shader.uniform_location("qv_shadow_params"), 1.0f / static_cast<float>(_shadow_size),
                    _shadow_texel_m * 1.5f, distance * 0.8f, distance);
      }
      current_program = program;
      // The new program has not been given this material's parameters yet, even if the material
      // itself stays the same.
      current_material = nullptr;
      current_layers = ~q.item->layers;  // never equal: the lights go with the first draw
      glUniform1i(shader.uniform_location("qv_instanced"), 0);
      current_instanced = false;
      // An empty set differs from each set in the queue, since those have at least one light, so
      // the first lit draw sends its own.
      current_points = {};
    }
    // Uniforms belong to the program: the lights are sent again only where the layers change.
    if (q.item->layers != current_layers) {
      set_lights(shader, q.item->layers);
      current_layers = q.item->layers;
    }
    if (q.points >= 0) {
      const PointSet& points = _point_sets[static_cast<std::size_t>(q.points)];
      // Compares the contents, not the index: each item has a set of its own, and neighbours often
      // hold the same lights.
      if (points != current_points) {
        set_points(shader, points);
        current_points = points;
      }
      ++_stats.point_lit_draws;
    }
    if (material != current_material) {
      // Must follow glUseProgram, as the parameters go to the program in use.
      material->apply_params(shader);
      apply_state(*material);
      current_material = material;
      ++_stats.material_changes;
    }
    const glm::mat4& model = q.item->model;
    // The inverse transpose keeps normals at right angles to a surface scaled unevenly: a model
    // stretched by 2 along x multiplies the normal's x by 0.5. Its length changes with it.
    glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(model)));
    glUniformMatrix4fv(shader.uniform_location("qv_model"), 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix3fv(shader.uniform_location("qv_normal_matrix"), 1, GL_FALSE,
                       glm::value_ptr(normal_matrix));
    // 0 copies means a plain draw with the item's own matrix. Empty instance sets never come this
    // far, because the queueing drops them.
    int copies = 0;
    unsigned copies_buffer = 0;
    if (InstanceSet* instances = q.item->instances) {
      copies_buffer = instances->upload();
      copies = static_cast<int>(instances->count());
    }
    if ((copies > 0) != current_instanced) {
      current_instanced = copies > 0;
      glUniform1i(shader.uniform_location("qv_instanced"), current_instanced ? 1 : 0);
    }
    if (bones >= 0) {
      // Needed for each skinned item, as the offset into the shared texture is its own.
      bind_bones(shader, *q.item, bones);
      ++_stats.skinned_draws;
    }
    q.item->mesh->draw(shader, q.item->surface, copies, copies_buffer);
    ++_stats.draw_calls;
    // A plain item adds nothing to the instances, but counts as one copy in the triangles.
    _stats.instances += copies;
    _stats.triangles +=
        static_cast<int64_t>(q.item->mesh->corner_count(q.item->surface) / 3) * std::max(copies, 1);
  }
  glBindVertexArray(0);
}

// Draws the depth of the casters as seen from the given light, and sets _shadow_matrix and
// _shadow_texel_m for the draws that follow. Returns false only when the map could not be made.
bool Renderer3D::render_shadow(const Frame3D& frame, int light) {
  int size = std::clamp(_settings.shadow_map_size, 16, 8192);
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (max_size > 0) size = std::min(size, static_cast<int>(max_size));
  // The texture is defined anew only when the wanted size changes; otherwise last frame's storage
  // is cleared and used again.
  if (_shadow_size != size) {
    if (!_shadow_framebuffer) {
      glGenFramebuffers(1, &_shadow_framebuffer);
      glGenTextures(1, &_shadow_depth);
    }
    glBindTexture(GL_TEXTURE_2D, _shadow_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                 nullptr);
    // Linear filtering of a compared texture blends four comparisons: each tap is a small PCF already.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes a lookup return the result of a comparison instead of the depth: lit where the
    // reference is no farther than the stored value.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, _shadow_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, _shadow_depth, 0);
    // The framebuffer has depth alone. Without colour to draw or read, both must be set to none
    // for it to be complete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      log_error("renderer3d", "shadow map incomplete (0x{:x}); drawing without shadows", status);
      // Switched off for later frames as well, which keeps the same error from being logged on
      // each of them.
      _settings.shadows = false;
      _shadow_size = 0;
      return false;
    }
    _shadow_size = size;
  }

  // The light looks along its direction at the sphere around the near part of the view, from far enough
  // back that casters behind the sphere (a tall tree, a cliff) still reach the map.
  constexpr float BEHIND_M = 60.0f;
  glm::vec4 sphere = near_view_sphere(frame.camera, std::max(_settings.shadow_distance, 1.0f));
  glm::vec3 center(sphere), dir = _light_dirs[light];
  float r = sphere.w;
  // lookAt() needs an up vector that is not parallel to the view direction, so a light that is
  // nearly vertical takes z instead of y.
  glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // With a radius of 20 the eye stands 80 back from the centre. The sphere then lies between
  // depths 60 and 100, and the far plane of 2 × 20 + 60 = 100 just closes behind it.
  glm::mat4 view = glm::lookAt(center - dir * (r + BEHIND_M), center, up);
  glm::mat4 projection = glm::ortho(-r, r, -r, r, 0.0f, 2.0f * r + BEHIND_M);
  // Move the map by whole texels only: as the camera walks, the shadow edges stay put instead of crawling.
  glm::vec4 origin = projection * view * glm::vec4(0, 0, 0, 1);
  float half = static_cast<float>(_shadow_size) * 0.5f;
  // `origin` times half the map's size is the world origin in texels. At 10.3 texels the
  // projection shifts by -0.3 texel, so the origin always falls on a whole one. This works because
  // the projection is orthographic and w is 1.
  projection[3][0] += (std::round(origin.x * half) - origin.x * half) / half;
  projection[3][1] += (std::round(origin.y * half) - origin.y * half) / half;
  glm::mat4 light_view_projection = projection * view;
  // Takes clip space from -1..1 to the 0..1 of texture coordinates and depth: halved first, then
  // moved by 0.5.
  glm::mat4 to_texture =
      glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  _shadow_matrix = to_texture * light_view_projection;
  // The width of one texel in the world: a radius of 20 on a map of 2048 gives 40 / 2048, about
  // 0.02.
  _shadow_texel_m = 2.0f * r / static_cast<float>(_shadow_size);

  glBindFramebuffer(GL_FRAMEBUFFER, _shadow_framebuffer);
  glViewport(0, 0, _shadow_size, _shadow_size);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Both faces: open shapes (a plane, a half sphere) cast too; the slope-scaled offset keeps lit faces
  // from shadowing themselves.
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 3.0f);
  // Uniforms stay with their program, so the light's matrices are sent once to each of the four
  // instead of at every switch in the loop.
  for (Shader* shader : {_shadow_cutout_skinned_shader.get(), _shadow_skinned_shader.get(),
                         _shadow_cutout_shader.get(), _shadow_shader.get()}) {
    glUseProgram(shader->program());
    glUniformMatrix4fv(shader->uniform_location("qv_view"), 1, GL_FALSE, glm::value_ptr(view));
    glUniformMatrix4fv(shader->uniform_location("qv_projection"), 1, GL_FALSE, glm::value_ptr(projection));
  }
  Shader* bound = _shadow_shader.get();  // the last one set up above
  // Tested against the light's volume, not the camera's: an item out of view can still throw its
  // shadow into it.
  auto planes = frustum_planes(light_view_projection);
  uint32_t mask = _light_masks[light];
  for (const DrawItem& item : frame.items) {
    if (!item.casts_shadow || !item.mesh || !item.material || item.mesh->triangle_count() == 0) continue;
    // Blended items cast no shadow, and neither do items on layers this light does not shine on.
    if (item.material->blend_mode() != BlendMode::Opaque || (item.layers & mask) == 0) continue;
    if (item.instances && item.instances->count() == 0) continue;
    const Aabb& local = !item.bounds.is_empty() ? item.bounds
                        : item.instances        ? item.instances->bounds(item.mesh->aabb())
                                                : item.mesh->aabb();
    Aabb box = local.transformed(item.model);
    if (!box.is_empty() && outside(planes, box)) continue;
    int copies = 0;
    unsigned copies_buffer = 0;
    if (InstanceSet* instances = item.instances) {
      copies_buffer = instances->upload();
      copies = static_cast<int>(instances->count());
    }
    const ShaderMaterial& material = *item.material;
    const float* scissor = material.param_as<float>("u_alpha_scissor");
    const auto* albedo_texture = material.param_as<std::shared_ptr<Texture>>("u_albedo_tex");
    // Needs both a threshold above 0 and a texture. With either missing there is nothing to cut,
    // and the cheaper shader does.
    const bool cutout = scissor && *scissor > 0.0f && albedo_texture && *albedo_texture;
    int bones = bone_offset(frame, item);
    Shader& shader = bones >= 0 ? (cutout ? *_shadow_cutout_skinned_shader : *_shadow_skinned_shader)
                                : (cutout ? *_shadow_cutout_shader : *_shadow_shader);
    if (&shader != bound) {
      glUseProgram(shader.program());
      bound = &shader;
    }
    if (cutout) {
      // The texture's alpha is multiplied by that of the albedo colour; a material without that
      // parameter counts as fully opaque.
      const glm::vec4* albedo = material.param_as<glm::vec4>("u_albedo");
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, (*albedo_texture)->gl_texture());
      glUniform1i(shader.uniform_location("u_albedo_tex"), 0);
      glUniform1f(shader.uniform_location("u_albedo_alpha"), albedo ? albedo->a : 1.0f);
      glUniform1f(shader.uniform_location("u_alpha_scissor"), *scissor);
    }
    glUniform1i(shader.uniform_location("qv_instanced"), copies > 0 ? 1 : 0);
    glUniformMatrix4fv(shader.uniform_location("qv_model"), 1, GL_FALSE, glm::value_ptr(item.model));
    if (bones >= 0) bind_bones(shader, item, bones);
    Mesh& mesh = item.shadow_mesh ? *item.shadow_mesh : *item.mesh;
    mesh.draw(shader, item.surface, copies, copies_buffer);
    ++_stats.shadow_draws;
    _stats.shadow_triangles +=
        static_cast<int64_t>(mesh.corner_count(item.surface) / 3) * std::max(copies, 1);
  }
  glBindVertexArray(0);
  // Switched off again so that the scene's own depths are not shifted.
  glDisable(GL_POLYGON_OFFSET_FILL);
  return true;
}

// Packs the matrices of all skinned items into one texture and notes for each item where its own
// begin. Must run before anything calls bone_offset() for this frame.
void Renderer3D::upload_bones(const Frame3D& frame) {
  _bone_data.clear();
  // One entry per item, with -1 for an item drawn without skinning.
  _bone_offsets.assign(frame.items.size(), -1);
  // Variants whose base shader no longer exists are cleared out here, once per frame.
  std::erase_if(_variants, [](const Variant& v) { return v.base.expired(); });
  // The surfaces of one skinned mesh share its matrices: packed once.
  std::span<const glm::mat4> last;
  int last_offset = -1;
  for (std::size_t i = 0; i < frame.items.size(); ++i) {
    const DrawItem& item = frame.items[i];
    if (item.bones.empty() || !item.mesh || item.mesh->skin_influences() == 0) continue;
    // With fewer matrices than the mesh's joints call for, the item keeps -1 and is drawn
    // unskinned, so no vertex reads another item's matrices.
    if (item.bones.size() < static_cast<std::size_t>(item.mesh->skin_joints_used())) continue;
    // Compared with the last packed span only, so the surfaces of a mesh share their matrices when
    // they follow each other in the list.
    if (item.bones.data() != last.data() || item.bones.size() != last.size()) {
      last = item.bones;
      // Counted in matrices, not texels: each takes three vectors, so 120 vectors already packed
      // give an offset of 40.
      last_offset = static_cast<int>(_bone_data.size() / 3);
      for (const glm::mat4& m : item.bones) {
        glm::mat4 rows = glm::transpose(m);  // a bone's matrix is affine: its fourth row is 0, 0, 0, 1
        _bone_data.insert(_bone_data.end(), {rows[0], rows[1], rows[2]});
      }
    }
    _bone_offsets[i] = last_offset;
  }
  // No skinned item this frame; the texture keeps its old content, which no draw refers to.
  if (_bone_data.empty()) return;
  const std::size_t matrices = _bone_data.size() / 3;
  _stats.bones = static_cast<int>(matrices);
  // Rounds up, so a single matrix beyond a full row opens another.
  int rows = static_cast<int>((matrices + BONES_PER_ROW - 1) / BONES_PER_ROW);
  // The upload below reads whole rows, so the last one is filled up with zeros; otherwise it would
  // read past the end of the data.
  _bone_data.resize(static_cast<std::size_t>(rows) * BONES_PER_ROW * 3, glm::vec4(0.0f));
  if (!_bone_texture) {
    glGenTextures(1, &_bone_texture);
    glBindTexture(GL_TEXTURE_2D, _bone_texture);
    // The texels are numbers of a matrix and must not be blended with their neighbours. The
    // default filter would also expect mipmaps, which this texture lacks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, _bone_texture);
  if (rows > _bone_rows) {
    // Grows by doubling, so a steady scene keeps its texture.
    _bone_rows = std::max(rows, _bone_rows * 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, BONES_PER_ROW * 3, _bone_rows, 0, GL_RGBA, GL_FLOAT, nullptr);
  }
  // Only the rows in use are sent, though the texture may be taller.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, BONES_PER_ROW * 3, rows, GL_RGBA, GL_FLOAT,
                  glm::value_ptr(_bone_data[0]));
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Finds the item's index from its address, so `item` must be an element of frame.items itself; a
// copy would give a meaningless index.
int Renderer3D::bone_offset(const Frame3D& frame, const DrawItem& item) const {
  auto index = static_cast<std::size_t>(&item - frame.items.data());
  return index < _bone_offsets.size() ? _bone_offsets[index] : -1;
}

// Returns the shader with the defines the flags ask for, made on first use and then found again by
// base shader and flags. A new variant is not compiled here; draw_queue() learns from program()
// whether it works.
Shader& Renderer3D::variant_for(const std::shared_ptr<Shader>& shader, unsigned variant) {
  if (variant == 0) return *shader;
  for (const Variant& v : _variants)
    if (v.flags == variant && v.base.lock() == shader) return *v.shader;
  // A variant already (a material that grows, say) keeps its own defines.
  std::string defines = shader->defines();
  const std::pair<unsigned, const char*> adds[] = {{VARIANT_SKINNED, SKINNED_DEFINE},
                                                   {VARIANT_FLAT_FOG, FLAT_FOG_DEFINE},
                                                   {VARIANT_NO_SHADOW, NO_SHADOW_DEFINE},
                                                   {VARIANT_POINT_LIGHTS, POINT_LIGHTS_DEFINE}};
  for (const auto& [flag, define] : adds) {
    // A define already present is not added twice, and the flags are always gone through in the
    // same order, so equal flags yield equal text.
    if ((variant & flag) && defines.find(define) == std::string::npos) defines += define;
  }
  // If nothing had to be added, the shader serves as its own variant.
  auto made = defines == shader->defines() ? shader : shader->variant(defines);
  _variants.push_back({shader, variant, made});
  return *made;
}

// The program must be in use already. Unit 0 is made active again because the code that binds
// textures after this expects it.
void Renderer3D::bind_bones(Shader& shader, const DrawItem& item, int offset) {
  glActiveTexture(GL_TEXTURE0 + BONE_UNIT);
  glBindTexture(GL_TEXTURE_2D, _bone_texture);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(shader.uniform_location("qv_bones"), BONE_UNIT);
  glUniform1i(shader.uniform_location("qv_bone_offset"), offset);
  glUniform1i(shader.uniform_location("qv_bone_influences"), item.mesh->skin_influences());
}

// Fills what the opaque items left uncovered. It expects the depth buffer of the scene to be
// bound, and leaves the depth function and depth writes as the blended queue needs them.
void Renderer3D::draw_sky(const Frame3D& frame) {
  const Sky& sky = frame.environment.sky;
  const bool clouds = sky.clouds > 0.0f;
  if (clouds && !_cloud_noise) {
    // Made once, on the first sky with clouds: 256 texels of seamless fractal noise, wrapped.
    NoiseField field({.kind = NoiseKind::Simplex, .seed = 11, .frequency = 4.0f / 256.0f, .octaves = 4});
    _cloud_noise =
        Texture::create(field.image(), {.filter = TextureFilter::Linear, .wrap = TextureWrap::Repeat});
  }
  if (clouds && !_sky_clouds_shader) _sky_clouds_shader = _sky_shader->variant("#define CLOUDS\n");
  Shader& shader = clouds ? *_sky_clouds_shader : *_sky_shader;
  if (!shader.program()) return;  // the variant did not compile (said once in the log)
  glUseProgram(shader.program());
  set_frame_uniforms(shader, frame);
  // Takes points on the screen back to the world, from which the vertex shader gets the view rays.
  glm::mat4 inverse = glm::inverse(frame.camera.projection * frame.camera.view);
  glUniformMatrix4fv(shader.uniform_location("u_inverse_view_projection"), 1, GL_FALSE,
                     glm::value_ptr(inverse));
  glUniform3fv(shader.uniform_location("u_zenith"), 1, glm::value_ptr(linear_rgb(sky.zenith)));
  float radius = glm::radians(std::clamp(sky.sun_size_deg, 0.0f, 45.0f));
  // The shader compares the cosine of the angle to the sun, so the radius is sent as a cosine too:
  // 1 degree becomes about 0.99985. A size of 0 sets the brightness to 0, which removes the disc.
  glUniform2f(shader.uniform_location("u_sun_disc"), std::cos(radius), sky.sun_size_deg > 0.0f ? 6.0f : 0.0f);
  if (clouds) {
    glUniform4f(shader.uniform_location("u_clouds"), std::clamp(sky.clouds, 0.0f, 1.0f), sky.cloud_scale,
                sky.cloud_wind.x, sky.cloud_wind.y);
    glUniform3fv(shader.uniform_location("u_cloud_color"), 1, glm::value_ptr(linear_rgb(sky.cloud_color)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _cloud_noise->gl_texture());
    glUniform1i(shader.uniform_location("u_cloud_noise"), 0);
  }
  // Only where nothing was drawn: the triangle lies on the far plane and the cleared depth is the far plane.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthMask(GL_FALSE);
  // The triangle's depth is exactly the cleared value of 1, so GL_LESS would reject it everywhere.
  glDepthFunc(GL_LEQUAL);
  glBindVertexArray(_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  // Back to what render() set up for the scene. Culling and blending need no such care, as each
  // material sets its own.
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
}

}  // namespace qv::render

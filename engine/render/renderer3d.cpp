#include "engine/render/renderer3d.h"

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "engine/render/gl_objects.h"
#include "engine/render/srgb.h"

namespace qv::render {

namespace {

constexpr const char* FINISH_VERTEX = R"(#version 330 core
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  v_uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* FINISH_FRAGMENT = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_source;
uniform int u_mode;
uniform bool u_transparent;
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
  // A transparent frame holds premultiplied colour: the curve runs on the straight colour, so that a
  // half-covered edge gets the same tone as its middle.
  float alpha = u_transparent ? clamp(source.a, 0.0, 1.0) : 1.0;
  vec3 c = max((u_transparent ? source.rgb / max(alpha, 1e-4) : source.rgb) * u_exposure, vec3(0.0));
  if (u_mode == 1) {
    c = c * (1.0 + c / (u_white * u_white)) / (1.0 + c);
  } else if (u_mode == 2) {
    c = aces(c) / aces(vec3(u_white));
  }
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

Result<GLuint> link_finish_program() {
  const char* vertex[] = {FINISH_VERTEX};
  const char* fragment[] = {FINISH_FRAGMENT};
  return build_program("renderer3d: the finishing shader", vertex, fragment);
}

// The six planes of the view frustum, (a, b, c, d) with the inside where a·x + b·y + c·z + d >= 0.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& view_projection) {
  glm::mat4 m = glm::transpose(view_projection);
  return {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
}

bool outside(const std::array<glm::vec4, 6>& planes, const Aabb& box) {
  for (const glm::vec4& p : planes) {
    // The corner farthest along the plane's normal: if even it is behind, the whole box is.
    glm::vec3 far{p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y,
                  p.z >= 0 ? box.max.z : box.min.z};
    if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0) return true;
  }
  return false;
}

void set_frame_uniforms(Shader& shader, const Frame3D& frame) {
  auto loc = [&](const char* name) { return shader.uniform_location(name); };
  glUniformMatrix4fv(loc("qv_view"), 1, GL_FALSE, glm::value_ptr(frame.camera.view));
  glUniformMatrix4fv(loc("qv_projection"), 1, GL_FALSE, glm::value_ptr(frame.camera.projection));
  glUniform3fv(loc("qv_camera_pos"), 1, glm::value_ptr(frame.camera.position));
  const Environment& env = frame.environment;
  glm::vec4 fog(linear_rgb(env.fog_color), env.fog == Fog::On ? env.fog_density : 0.0f);
  glUniform4fv(loc("qv_fog"), 1, glm::value_ptr(fog));
  glUniform1f(loc("qv_time"), static_cast<float>(frame.time_s));
}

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
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else if (material.blend_mode() == BlendMode::Add) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);  // the coverage below stays as it was
  } else {
    glDisable(GL_BLEND);
  }
  glDepthMask(material.depth_write() == DepthWrite::On ? GL_TRUE : GL_FALSE);
}

}  // namespace

Result<std::unique_ptr<Renderer3D>> Renderer3D::create() {
  std::unique_ptr<Renderer3D> r(new Renderer3D());
  auto program = link_finish_program();
  if (!program) return std::unexpected(program.error());
  r->_finish_program = *program;
  r->_finish_source = glGetUniformLocation(r->_finish_program, "u_source");
  r->_finish_mode = glGetUniformLocation(r->_finish_program, "u_mode");
  r->_finish_exposure = glGetUniformLocation(r->_finish_program, "u_exposure");
  r->_finish_white = glGetUniformLocation(r->_finish_program, "u_white");
  r->_finish_transparent = glGetUniformLocation(r->_finish_program, "u_transparent");
  glGenVertexArrays(1, &r->_empty_vao);
  r->_fallback = std::make_shared<ShaderMaterial>(Shader::from_source("fallback", FALLBACK_SHADER));
  r->_fallback->set_cull_mode(CullMode::Disabled);
  if (auto compiled = r->_fallback->shader()->compile(); !compiled) return std::unexpected(compiled.error());
  return r;
}

Renderer3D::~Renderer3D() {
  if (_hdr_framebuffer) glDeleteFramebuffers(1, &_hdr_framebuffer);
  if (_hdr_color) glDeleteTextures(1, &_hdr_color);
  if (_hdr_depth) glDeleteRenderbuffers(1, &_hdr_depth);
  if (_msaa_framebuffer) glDeleteFramebuffers(1, &_msaa_framebuffer);
  if (_msaa_color) glDeleteRenderbuffers(1, &_msaa_color);
  if (_msaa_depth) glDeleteRenderbuffers(1, &_msaa_depth);
  if (_finish_program) glDeleteProgram(_finish_program);
  if (_empty_vao) glDeleteVertexArrays(1, &_empty_vao);
}

void Renderer3D::set_samples(int samples) {
  GLint most = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  _samples = std::clamp(samples, 1, std::max(1, static_cast<int>(most)));
}

Result<void> Renderer3D::ensure_buffer(Vec2i size) {
  if (_hdr_framebuffer && _hdr_size == size && _buffer_samples == _samples) return {};
  if (size.x <= 0 || size.y <= 0) return fail(fmt::format("renderer3d: empty target {}x{}", size.x, size.y));
  if (!_hdr_framebuffer) {
    glGenFramebuffers(1, &_hdr_framebuffer);
    glGenTextures(1, &_hdr_color);
    glGenRenderbuffers(1, &_hdr_depth);
  }
  glBindTexture(GL_TEXTURE_2D, _hdr_color);
  define_target_texture(size, GL_RGBA16F, GL_HALF_FLOAT, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, _hdr_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _hdr_color, 0);
  attach_depth_stencil(_hdr_depth, size);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    _hdr_size = {0, 0};
    return fail(fmt::format("renderer3d: HDR buffer incomplete (0x{:x})", status));
  }
  if (_samples > 1) {
    if (!_msaa_framebuffer) {
      glGenFramebuffers(1, &_msaa_framebuffer);
      glGenRenderbuffers(1, &_msaa_color);
      glGenRenderbuffers(1, &_msaa_depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _msaa_framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _msaa_color);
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
    glDeleteFramebuffers(1, &_msaa_framebuffer);
    glDeleteRenderbuffers(1, &_msaa_color);
    glDeleteRenderbuffers(1, &_msaa_depth);
    _msaa_framebuffer = _msaa_color = _msaa_depth = 0;
  }
  _buffer_samples = _samples;
  _hdr_size = size;
  return {};
}

Result<void> Renderer3D::render(const Frame3D& frame, unsigned framebuffer, Vec2i size, Vec2i origin) {
  _stats = {};
  if (size.x <= 0 || size.y <= 0) return {};
  if (auto r = ensure_buffer(size); !r) return r;

  // Queue what the camera can see.
  _opaque.clear();
  _blended.clear();
  auto planes = frustum_planes(frame.camera.projection * frame.camera.view);
  for (const DrawItem& item : frame.items) {
    if (!item.mesh || !item.material || item.mesh->triangle_count() == 0) continue;
    if (item.instances && item.instances->count() == 0) continue;
    const Aabb& local = item.instances ? item.instances->bounds(item.mesh->aabb()) : item.mesh->aabb();
    Aabb box = local.transformed(item.model);
    if (!box.is_empty() && outside(planes, box)) {
      ++_stats.culled;
      continue;
    }
    float distance = glm::length(box.center() - frame.camera.position);
    (item.material->blend_mode() == BlendMode::Opaque ? _opaque : _blended).push_back({&item, distance});
  }
  prepare_lights(frame);
  _frame_ambient = linear_rgb(frame.environment.ambient_color) * frame.environment.ambient_energy;
  _ambient_lights = frame.ambient_lights;
  std::sort(_opaque.begin(), _opaque.end(), [](const Queued& a, const Queued& b) {
    const ShaderMaterial* ma = a.item->material;
    const ShaderMaterial* mb = b.item->material;
    if (ma->render_priority() != mb->render_priority()) return ma->render_priority() < mb->render_priority();
    if (ma != mb) return std::less<>{}(ma, mb);
    return a.distance < b.distance;
  });
  std::sort(_blended.begin(), _blended.end(), [](const Queued& a, const Queued& b) {
    int pa = a.item->material->render_priority(), pb = b.item->material->render_priority();
    if (pa != pb) return pa < pb;
    return a.distance > b.distance;
  });

  glBindFramebuffer(GL_FRAMEBUFFER, _msaa_framebuffer ? _msaa_framebuffer : _hdr_framebuffer);
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glm::vec3 sky = _transparent ? glm::vec3(0.0f) : linear_rgb(frame.environment.sky_color);
  glClearColor(sky.r, sky.g, sky.b, _transparent ? 0.0f : 1.0f);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glFrontFace(GL_CCW);

  draw_queue(_opaque, frame);
  draw_queue(_blended, frame);
  if (_msaa_framebuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _msaa_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _hdr_framebuffer);
    glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  // Finish: tone mapping and sRGB into the target.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(origin.x, origin.y, size.x, size.y);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glUseProgram(_finish_program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, _hdr_color);
  glUniform1i(_finish_source, 0);
  const Environment& env = frame.environment;
  glUniform1i(_finish_mode, static_cast<int>(env.tone_mapping));
  glUniform1f(_finish_exposure, env.exposure);
  glUniform1f(_finish_white, std::max(env.white, 1e-3f));
  glUniform1i(_finish_transparent, _transparent ? 1 : 0);
  glBindVertexArray(_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  return {};
}

void Renderer3D::prepare_lights(const Frame3D& frame) {
  _light_count = static_cast<int>(std::min<std::size_t>(frame.lights.size(), MAX_LIGHTS));
  for (int i = 0; i < _light_count; ++i) {
    const DirectionalLight& l = frame.lights[static_cast<std::size_t>(i)];
    float len = glm::length(l.direction);
    _light_dirs[i] = len > 0 ? l.direction / len : glm::vec3(0, -1, 0);
    _light_colors[i] = linear_rgb(l.color) * l.energy;
    _light_masks[i] = l.cull_mask;
  }
}

void Renderer3D::set_lights(Shader& shader, uint32_t layers) {
  int count = 0;
  for (int i = 0; i < _light_count; ++i) {
    if ((_light_masks[i] & layers) == 0) continue;
    _draw_dirs[count] = _light_dirs[i];
    _draw_colors[count] = _light_colors[i];
    ++count;
  }
  glm::vec3 ambient = _frame_ambient;
  for (const AmbientLight& a : _ambient_lights)
    if (a.cull_mask & layers) ambient += linear_rgb(a.color) * a.energy;
  glUniform1i(shader.uniform_location("qv_light_count"), count);
  if (count > 0) {
    glUniform3fv(shader.uniform_location("qv_light_dir"), count, glm::value_ptr(_draw_dirs[0]));
    glUniform3fv(shader.uniform_location("qv_light_color"), count, glm::value_ptr(_draw_colors[0]));
  }
  glUniform3fv(shader.uniform_location("qv_ambient"), 1, glm::value_ptr(ambient));
}

void Renderer3D::draw_queue(std::span<Queued> queue, const Frame3D& frame) {
  unsigned current_program = 0;
  ShaderMaterial* current_material = nullptr;
  uint32_t current_layers = 0;
  bool current_instanced = false;
  for (const Queued& q : queue) {
    ShaderMaterial* material = q.item->material;
    // A broken shader was logged once when it failed; its draws show in the fallback.
    if (!material->shader()->program()) material = _fallback.get();
    Shader& shader = *material->shader();
    unsigned program = shader.program();
    if (program != current_program) {
      glUseProgram(program);
      set_frame_uniforms(shader, frame);
      current_program = program;
      current_material = nullptr;
      current_layers = ~q.item->layers;  // never equal: the lights go with the first draw
      glUniform1i(shader.uniform_location("qv_instanced"), 0);
      current_instanced = false;
    }
    // Uniforms belong to the program: the lights are sent again only where the layers change.
    if (q.item->layers != current_layers) {
      set_lights(shader, q.item->layers);
      current_layers = q.item->layers;
    }
    if (material != current_material) {
      material->apply_params();
      apply_state(*material);
      current_material = material;
      ++_stats.material_changes;
    }
    const glm::mat4& model = q.item->model;
    glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(model)));
    glUniformMatrix4fv(shader.uniform_location("qv_model"), 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix3fv(shader.uniform_location("qv_normal_matrix"), 1, GL_FALSE,
                       glm::value_ptr(normal_matrix));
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
    q.item->mesh->draw(shader, q.item->surface, copies, copies_buffer);
    ++_stats.draw_calls;
    _stats.instances += copies;
    _stats.triangles +=
        static_cast<int64_t>(q.item->mesh->corner_count(q.item->surface) / 3) * std::max(copies, 1);
  }
  glBindVertexArray(0);
}

}  // namespace qv::render

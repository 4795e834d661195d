#include "engine/render/shader.h"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/app_files.h"
#include "engine/render/gl_objects.h"

namespace qv::render {

namespace {

constexpr const char* PRELUDE = R"(
uniform mat4 qv_model;
uniform mat4 qv_view;
uniform mat4 qv_projection;
uniform mat3 qv_normal_matrix;
uniform vec3 qv_camera_pos;
uniform int qv_light_count;
uniform vec3 qv_light_dir[4];
uniform vec3 qv_light_color[4];
uniform vec3 qv_ambient;
uniform vec4 qv_fog;
uniform float qv_time;
#ifdef VERTEX
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_custom0;
layout(location = 5) in vec4 a_custom1;
layout(location = 6) in vec4 a_custom2;
layout(location = 7) in vec4 a_custom3;
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 frag_color;
#endif
vec3 qv_srgb_to_linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 qv_fog_mix(vec3 color, vec3 world_pos) {
  float f = 1.0 - exp(-qv_fog.a * length(world_pos - qv_camera_pos));
  return mix(color, qv_fog.rgb, clamp(f, 0.0, 1.0));
}
)";

std::string stage_head(const char* stage) {
  return fmt::format("#version 330 core\n#define {}\n{}\n#line 1\n", stage, PRELUDE);
}

}  // namespace

std::shared_ptr<Shader> Shader::from_source(std::string name, std::string source) {
  std::shared_ptr<Shader> shader(new Shader());
  shader->_name = std::move(name);
  shader->_source = std::move(source);
  return shader;
}

Result<std::shared_ptr<Shader>> Shader::load(std::string_view app_path) {
  // Main thread only, like every GL object. Weak entries: a program lives as long as a material uses it.
  static std::unordered_map<std::string, std::weak_ptr<Shader>> loaded;
  std::string key(app_path);
  if (auto it = loaded.find(key); it != loaded.end())
    if (auto shader = it->second.lock()) return shader;
  auto source = io::read_app_file(app_path);
  if (!source) return fail(fmt::format("shader {}: {}", app_path, source.error().message));
  auto shader = from_source(key, std::move(*source));
  loaded[key] = shader;
  return shader;
}

Shader::~Shader() {
  if (_program) glDeleteProgram(_program);
}

Result<void> Shader::compile() {
  if (_tried) {
    if (_program) return {};
    return fail(_error);
  }
  _tried = true;
  const std::string vertex_head = stage_head("VERTEX");
  const std::string fragment_head = stage_head("FRAGMENT");
  const char* vertex[] = {vertex_head.c_str(), _source.c_str()};
  const char* fragment[] = {fragment_head.c_str(), _source.c_str()};
  const std::string what = fmt::format("shader {}", _name);
  auto program = build_program(what, vertex, fragment);
  if (!program) {
    _error = program.error().message;
    return fail(_error);
  }
  _program = *program;
  return {};
}

unsigned Shader::program() {
  if (!_tried) {
    if (auto r = compile(); !r) log_error("render", "{}", r.error().message);
  }
  return _program;
}

int Shader::uniform_location(std::string_view name) {
  if (auto it = _locations.find(name); it != _locations.end()) return it->second;
  if (!_program) return -1;
  int location = glGetUniformLocation(_program, std::string(name).c_str());
  _locations.emplace(std::string(name), location);
  return location;
}

int Shader::attribute_location(std::string_view name) {
  if (auto it = _attributes.find(name); it != _attributes.end()) return it->second;
  if (!_program) return -1;
  int location = glGetAttribLocation(_program, std::string(name).c_str());
  _attributes.emplace(std::string(name), location);
  return location;
}

}  // namespace qv::render

/*
 * Builds GL programs from shader files that hold both stages in one text. `load` and `variant`
 * hand out shared shaders and remember them weakly, so asking twice for the same path or the same
 * defines gives the same object while someone still holds it. Neither touches GL: the first
 * `program()` or `compile()` puts `stage_head` in front of the source, once per stage, and builds.
 * That outcome, good or bad, is kept for the shader's life. Compile errors pass through
 * `locate_shader_log`, which turns driver positions into file and line. Location lookups give -1
 * until a program exists.
 */
#include "engine/render/shader.h"

#include <epoxy/gl.h>

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/app_files.h"
#include "engine/render/gl_objects.h"

namespace qv::render {

namespace {

// Goes in front of both stages, with VERTEX or FRAGMENT choosing the parts. It uses QV_MAX_LIGHTS,
// QV_MAX_POINT_LIGHTS and QV_BONES_PER_ROW, so those must be defined ahead of it. A mat4 attribute
// fills four locations, so a_instance_transform takes 8 to 11 and the instance colour comes at 12.
// In the skin matrix, 2 bone influences give the mask (1, 1, 0, 0), which drops the last two
// weights before the rest are scaled to add up to 1. A point light at half its range gives (1 -
// 0.25)^2, about 0.56 of its colour.
constexpr const char* PRELUDE = R"(
uniform mat4 qv_model;
uniform mat4 qv_view;
uniform mat4 qv_projection;
uniform mat3 qv_normal_matrix;
uniform vec3 qv_camera_pos;
uniform int qv_light_count;
uniform vec3 qv_light_dir[QV_MAX_LIGHTS];
uniform vec3 qv_light_color[QV_MAX_LIGHTS];
uniform vec3 qv_ambient;
uniform vec4 qv_fog;
uniform float qv_time;
uniform bool qv_fog_sky;
uniform vec3 qv_sky_horizon;
uniform vec3 qv_sun_dir;
uniform vec3 qv_sun_color;
uniform vec2 qv_sun_glow;
#ifdef VERTEX
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_custom0;
layout(location = 5) in vec4 a_custom1;
layout(location = 6) in vec4 a_custom2;
layout(location = 7) in vec4 a_custom3;
layout(location = 8) in mat4 a_instance_transform;
layout(location = 12) in vec4 a_instance_color;
uniform bool qv_instanced;
mat4 qv_instance_transform() {
  return qv_instanced ? a_instance_transform : mat4(1.0);
}
vec4 qv_instance_color() {
  return qv_instanced ? a_instance_color : vec4(1.0);
}
// The cofactor matrix is the inverse transpose times the determinant: the same normals once normalised, for
// three cross products instead of an inverse in every vertex.
mat3 qv_cofactor(mat3 m) {
  mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
  return dot(cofactor[2], m[2]) < 0.0 ? -cofactor : cofactor;
}
#ifdef QV_SKINNED
// Skinning: the draw's bone matrices (skeleton pose times inverse bind, one per joint of the skin) sit in
// qv_bones as the top three rows of each (the last is 0, 0, 0, 1), three texels each, QV_BONES_PER_ROW to
// a row, from the draw's qv_bone_offset on.
in vec4 a_joints;
in vec4 a_weights;
uniform sampler2D qv_bones;
uniform int qv_bone_offset;
uniform int qv_bone_influences;
mat4 qv_bone(float joint) {
  int i = qv_bone_offset + int(joint + 0.5);
  ivec2 at = ivec2((i % QV_BONES_PER_ROW) * 3, i / QV_BONES_PER_ROW);
  return transpose(mat4(texelFetch(qv_bones, at, 0), texelFetch(qv_bones, at + ivec2(1, 0), 0),
                        texelFetch(qv_bones, at + ivec2(2, 0), 0), vec4(0.0, 0.0, 0.0, 1.0)));
}
// The blend of the vertex's joints by their weights, which need not add up to 1.
mat4 qv_skin_matrix() {
  vec4 w = a_weights * vec4(greaterThan(vec4(float(qv_bone_influences)), vec4(0.0, 1.0, 2.0, 3.0)));
  float total = w.x + w.y + w.z + w.w;
  if (total <= 0.0) return mat4(1.0);
  w /= total;
  mat4 m = qv_bone(a_joints.x) * w.x;
  if (w.y > 0.0) m += qv_bone(a_joints.y) * w.y;
  if (w.z > 0.0) m += qv_bone(a_joints.z) * w.z;
  if (w.w > 0.0) m += qv_bone(a_joints.w) * w.w;
  return m;
}
mat4 qv_world_model() {
  return (qv_instanced ? qv_model * a_instance_transform : qv_model) * qv_skin_matrix();
}
mat3 qv_world_normal_matrix() {
  return qv_cofactor(mat3(qv_world_model()));
}
#else
mat4 qv_world_model() {
  return qv_instanced ? qv_model * a_instance_transform : qv_model;
}
mat3 qv_world_normal_matrix() {
  if (!qv_instanced) return qv_normal_matrix;
  return qv_normal_matrix * qv_cofactor(mat3(a_instance_transform));
}
#endif
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 frag_color;
#endif
vec3 qv_srgb_to_linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
// The sky where it meets the horizon below `dir`: the horizon colour and the sun's glow there. The sky pass
// draws exactly this at the horizon, so fog of this colour melts into the sky behind it.
vec3 qv_horizon_color(vec3 dir) {
  vec2 flat_dir = dir.xz / max(length(dir.xz), 1e-6);
  float glow = pow(max(dot(flat_dir, qv_sun_dir.xz), 0.0), qv_sun_glow.x) * qv_sun_glow.y;
  return qv_sky_horizon + qv_sun_color * glow;
}
vec3 qv_fog_color(vec3 world_pos) {
#ifdef QV_FLAT_FOG
  return qv_fog.rgb;
#else
  return qv_fog_sky ? qv_horizon_color(world_pos - qv_camera_pos) : qv_fog.rgb;
#endif
}
vec3 qv_fog_mix(vec3 color, vec3 world_pos) {
  float f = 1.0 - exp(-qv_fog.a * length(world_pos - qv_camera_pos));
  return mix(color, qv_fog_color(world_pos), clamp(f, 0.0, 1.0));
}
#ifdef QV_POINT_LIGHTS
uniform int qv_point_light_count;
uniform vec4 qv_point_light_pos[QV_MAX_POINT_LIGHTS];    // world position, 1 / range
uniform vec3 qv_point_light_color[QV_MAX_POINT_LIGHTS];  // linear, times its energy
// What point light `i` brings to `world_pos`, and the unit way from there to it. The falloff
// (1 - (d / range)^2)^2 is smooth at both ends: no hot spot at the light, no ring at the range.
vec3 qv_point_light(int i, vec3 world_pos, out vec3 to_light) {
  vec3 d = qv_point_light_pos[i].xyz - world_pos;
  float len = length(d);
  to_light = d / max(len, 1e-4);
  float x = min(len * qv_point_light_pos[i].w, 1.0);
  float f = 1.0 - x * x;
  return qv_point_light_color[i] * (f * f);
}
#endif
#ifdef FRAGMENT
uniform sampler2DShadow qv_shadow_map;
uniform mat4 qv_shadow_matrix;
uniform int qv_shadow_light;
uniform vec4 qv_shadow_params;
// How much of light `light` (an index into qv_light_dir) reaches `world_pos`: 1 in full light, 0 in the
// sun's shadow. Four filtered taps soften the edge; the point is pushed out along its normal by about a
// texel so that a surface does not shadow itself, and the shadow fades out towards the map's distance.
float qv_shadow(int light, vec3 world_pos, vec3 normal) {
#ifdef QV_NO_SHADOW
  return 1.0;
#else
  if (light != qv_shadow_light) return 1.0;
  float d = length(world_pos - qv_camera_pos);
  if (d >= qv_shadow_params.w) return 1.0;
  vec4 s = qv_shadow_matrix * vec4(world_pos + normal * qv_shadow_params.y, 1.0);
  if (any(lessThan(s.xyz, vec3(0.0))) || any(greaterThan(s.xyz, vec3(1.0)))) return 1.0;
  float t = qv_shadow_params.x * 0.75;
  float lit = 0.25 * (texture(qv_shadow_map, vec3(s.xy + vec2(-t, -t), s.z)) +
                      texture(qv_shadow_map, vec3(s.xy + vec2(t, -t), s.z)) +
                      texture(qv_shadow_map, vec3(s.xy + vec2(-t, t), s.z)) +
                      texture(qv_shadow_map, vec3(s.xy + vec2(t, t), s.z)));
  return mix(lit, 1.0, smoothstep(qv_shadow_params.z, qv_shadow_params.w, d));
#endif
}
#endif
)";

std::string stage_head(const char* stage, const std::string& defines) {
  return fmt::format(
      "#version 330 core\n#define {}\n#define QV_MAX_LIGHTS {}\n#define QV_MAX_POINT_LIGHTS {}\n"
      "#define QV_BONES_PER_ROW {}\n{}{}\n#line 1\n",
      stage, MAX_SHADER_LIGHTS, MAX_SHADER_POINT_LIGHTS, BONES_PER_ROW, defines, PRELUDE);
}

// Reads a run of digits at `at`; none leaves `at` where it was and gives -1.
int digits(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  int value = 0;
  // Nine digits at most keep the value at 999999999 or less, within a 32-bit int. A tenth digit
  // stays unread, so the caller finds no separator after the number and hands the line back
  // unchanged.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
    value = value * 10 + (text[at++] - '0');
  return at == start ? -1 : value;
}

// Steps over `what` only if it stands at `at`, and otherwise leaves `at` alone, so callers can
// ignore the result for optional parts. `at` only moves over matched text and so never passes the
// end, where `substr` would throw.
bool skip(std::string_view text, std::size_t& at, std::string_view what) {
  if (text.substr(at, what.size()) != what) return false;
  at += what.size();
  return true;
}

// One log line: the place it names and the rest, when it has one of the known forms.
std::string locate_line(std::string_view line, std::string_view file) {
  std::size_t at = 0;
  skip(line, at, "ERROR: ");
  // The first number is read and dropped, since `file` takes its place in the result. `line`
  // itself is never cut, so each early return gives back the whole line, any "ERROR: " included.
  if (digits(line, at) < 0) return std::string(line);
  if (skip(line, at, ":")) {
    int row = digits(line, at);
    if (row < 0) return std::string(line);
    // With file "a.glsl", "0:12(7): error: x" gives row 12 and column 7 and becomes "a.glsl:12:7:
    // error: x".
    if (skip(line, at, "(")) {  // "0:12(7): "
      int column = digits(line, at);
      if (column < 0 || !skip(line, at, "):")) return std::string(line);
      skip(line, at, " ");
      return fmt::format("{}:{}:{}: {}", file, row, column, line.substr(at));
    }
    if (!skip(line, at, ":")) return std::string(line);  // "ERROR: 0:12: "
    skip(line, at, " ");
    return fmt::format("{}:{}: {}", file, row, line.substr(at));
  }
  // Here the row stands in the brackets: "0(12) : error x" becomes "a.glsl:12: error x". The
  // spaces around the colon are optional, the colon is not.
  if (skip(line, at, "(")) {  // "0(12) : "
    int row = digits(line, at);
    if (row < 0 || !skip(line, at, ")")) return std::string(line);
    skip(line, at, " ");
    if (!skip(line, at, ":")) return std::string(line);
    skip(line, at, " ");
    return fmt::format("{}:{}: {}", file, row, line.substr(at));
  }
  return std::string(line);
}

}  // namespace

// Rewrites a log line by line, dropping blank lines and carriage returns. "a\n\nb\n" gives "a\nb",
// with no newline at the end.
std::string locate_shader_log(std::string_view log, std::string_view file) {
  std::string out;
  std::size_t start = 0;
  // `<=` lets the last line through when no newline follows it. `end` is then the log's size, so
  // `start` becomes size + 1 and the loop stops. An empty log makes one pass and gives an empty
  // string.
  while (start <= log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += locate_line(line, file);
    }
    start = end + 1;
  }
  return out;
}

std::shared_ptr<Shader> Shader::from_source(std::string name, std::string source) {
  std::shared_ptr<Shader> shader(new Shader());
  shader->_name = std::move(name);
  shader->_source = std::move(source);
  // A weak reference to itself, which lets `variant` return this very shader without the object
  // keeping itself alive.
  shader->_self = shader;
  return shader;
}

// Gives the shader with the same source built under `defines`. They replace this shader's own
// defines and are not added to them, as the new one starts from the bare `_source`.
std::shared_ptr<Shader> Shader::variant(std::string_view defines) {
  if (defines == _defines) return _self.lock();
  // Dropping dead entries on each search keeps the list from growing as variants come and go.
  std::erase_if(_variants, [](const auto& v) { return v.second.expired(); });
  for (const auto& [text, weak] : _variants)
    if (text == defines)
      if (auto shader = weak.lock()) return shader;
  auto shader = from_source(_name, _source);
  shader->_defines = std::string(defines);
  if (!shader->_defines.empty() && shader->_defines.back() != '\n') shader->_defines += '\n';
  // The key is the text as the caller passed it, without the newline added above, because the
  // search compares against the caller's text.
  _variants.emplace_back(std::string(defines), shader);
  return shader;
}

Result<std::shared_ptr<Shader>> Shader::load(std::string_view app_path) {
  // Main thread only, like every GL object. Weak entries: a program lives as long as a material uses it.
  static std::unordered_map<std::string, std::weak_ptr<Shader>> loaded;
  std::string key(app_path);
  // An entry whose shader has died fails to lock and falls through to a fresh read. While the
  // shader lives, the file is not read again.
  if (auto it = loaded.find(key); it != loaded.end())
    if (auto shader = it->second.lock()) return shader;
  auto source = io::read_app_file(app_path);
  // A failed read stores nothing, so the next call tries the file again.
  if (!source) return fail(fmt::format("shader {}: {}", app_path, source.error().message));
  auto shader = from_source(key, std::move(*source));
  loaded[key] = shader;
  return shader;
}

Shader::~Shader() {
  // A program name is a plain number that means something only in its own context, so the context
  // noted in `compile` goes into the check before anything is deleted.
  if (_program && may_free_gl_object(_context, "shader program")) glDeleteProgram(_program);
}

Result<void> Shader::compile() {
  // The build runs once. Later calls repeat its outcome: success if there is a program, otherwise
  // the same error text.
  if (_tried) {
    if (_program) return {};
    return fail(_error);
  }
  // Set before the build, so a broken shader is not built again on every draw.
  _tried = true;
  const std::string vertex_head = stage_head("VERTEX", _defines);
  const std::string fragment_head = stage_head("FRAGMENT", _defines);
  // Head and source go in as separate strings, and both stages get the same source; only the
  // define in the head tells them apart.
  const char* vertex[] = {vertex_head.c_str(), _source.c_str()};
  const char* fragment[] = {fragment_head.c_str(), _source.c_str()};
  const std::string what = fmt::format("shader {}", _name);
  auto program = build_program(what, vertex, fragment);
  if (!program) {
    _error = program.error().message;
    // The driver's log follows the stage's words; its places become the file's own lines, on one line so
    // that a log reader sees the file, the line and the error together.
    constexpr std::string_view MARK = "does not compile: ";
    // An error without this mark is kept word for word.
    if (std::size_t at = _error.find(MARK); at != std::string::npos) {
      at += MARK.size();
      std::string located = locate_shader_log(std::string_view(_error).substr(at), _name);
      std::replace(located.begin(), located.end(), '\n', ';');
      _error = _error.substr(0, at) + located;
    }
    return fail(_error);
  }
  _program = *program;
  _context = current_gl_context();
  return {};
}

// Builds on first use and gives 0 if that failed. The failure is logged here only when this call
// made the attempt, so a mesh drawn each frame does not fill the log.
unsigned Shader::program() {
  if (!_tried) {
    if (auto r = compile(); !r)
      log_error("render", "{} (its meshes are drawn in the fallback magenta)", r.error().message);
  }
  return _program;
}

int Shader::uniform_location(std::string_view name) {
  if (auto it = _locations.find(name); it != _locations.end()) return it->second;
  // Returns without storing anything, so a lookup made before the build does not leave a lasting
  // -1. This call does not start the build itself.
  if (!_program) return -1;
  int location = glGetUniformLocation(_program, std::string(name).c_str());
  // The -1 that GL gives for a name the program does not use is stored too, which saves asking the
  // driver again.
  _locations.emplace(std::string(name), location);
  return location;
}

// Works like `uniform_location`, with its own table. It matters for inputs such as a_joints and
// a_weights, which PRELUDE declares without a fixed location, so their slots can differ between
// programs.
int Shader::attribute_location(std::string_view name) {
  if (auto it = _attributes.find(name); it != _attributes.end()) return it->second;
  if (!_program) return -1;
  int location = glGetAttribLocation(_program, std::string(name).c_str());
  _attributes.emplace(std::string(name), location);
  return location;
}

}  // namespace qv::render

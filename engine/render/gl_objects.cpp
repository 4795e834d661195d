#include "engine/render/gl_objects.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <string>

namespace qv::render {

namespace {

// The info log of a shader or a program (their getters have the same shapes), without its trailing breaks.
std::string info_log(GLuint id, PFNGLGETSHADERIVPROC get, PFNGLGETSHADERINFOLOGPROC read) {
  GLint length = 0;
  get(id, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  read(id, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
    log.pop_back();
  return log;
}

std::expected<GLuint, std::string> compile_stage(GLenum kind, std::span<const char* const> pieces) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, static_cast<GLsizei>(pieces.size()), pieces.data(), nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  std::string log = info_log(shader, glGetShaderiv, glGetShaderInfoLog);
  glDeleteShader(shader);
  return std::unexpected(std::move(log));
}

}  // namespace

Result<unsigned> build_program(std::string_view what, std::span<const char* const> vertex,
                               std::span<const char* const> fragment) {
  auto vs = compile_stage(GL_VERTEX_SHADER, vertex);
  if (!vs) return fail(fmt::format("{}: the VERTEX stage does not compile: {}", what, vs.error()));
  auto fs = compile_stage(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return fail(fmt::format("{}: the FRAGMENT stage does not compile: {}", what, fs.error()));
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  std::string log = info_log(program, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(program);
  return fail(fmt::format("{}: does not link: {}", what, log));
}

void define_target_texture(Vec2i size, int internal_format, unsigned pixel_type, int filter) {
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, size.x, size.y, 0, GL_RGBA, pixel_type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void attach_depth_stencil(unsigned renderbuffer, Vec2i size) {
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
}

}  // namespace qv::render

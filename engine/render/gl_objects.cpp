/*
 * Keeps a process-wide list of live GL contexts and uses it to decide whether a GL object may be
 * made or freed on the calling thread. It also builds shader programs, trying a binary cached on
 * disk before compiling the sources, and checks texture sizes and buffers before they reach the
 * driver. A context must be registered before it counts as current here: one that SDL reports but
 * the list lacks is treated as none. The list sits behind a mutex, while the GL calls act on
 * whatever context and bindings the calling thread has.
 */
#include "engine/render/gl_objects.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"

namespace qv::render {

namespace {

// Objects are matched by id and not by pointer, since a later context may get the address of a
// deleted one.
struct LiveContext {
  GlContextId id;
  void* sdl_context;
};

// The contexts that exist, few (one per Window); a mutex because objects may be freed on any thread.
struct ContextRegistry {
  std::mutex mutex;
  std::vector<LiveContext> live;
  // Raised before use, so the first id is 1 and 0 stays free to mean no context.
  GlContextId last = 0;
};

ContextRegistry& contexts() {
  // Never destroyed: objects freed by static destructors at exit still ask it.
  static auto* registry = new ContextRegistry;
  return *registry;
}

// A cached program's file: this tag, the driver's binary format (4 bytes, native order), then its binary.
constexpr char PROGRAM_FILE_TAG[4] = {'Q', 'V', 'P', 'B'};
constexpr std::size_t PROGRAM_FILE_MAX_BYTES = 16u << 20;

// glGetString gives null on failure; the empty text lets callers hash or search the result
// regardless.
const char* gl_text(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

// The cache file of a program: the same sources on the same driver give the same name.
std::filesystem::path program_file(std::span<const char* const> vertex,
                                   std::span<const char* const> fragment) {
  io::Sha256 hash;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    hash.update(gl_text(name));
    // The zero byte marks where a text ends, so "ab" then "c" hashes differently from "a" then
    // "bc".
    hash.update(std::string_view("\0", 1));
  }
  // Pieces within a stage get no mark between them, as GL joins them too: the same source cut at
  // other places finds the same file.
  for (auto stage : {vertex, fragment}) {
    for (const char* piece : stage)
      hash.update(piece);
    hash.update(std::string_view("\0", 1));
  }
  return io::user_path("gl-programs") / (io::to_hex(hash.finish()).substr(0, 32) + ".bin");
}

bool driver_keeps_binaries() {
  // epoxy gives the version as major * 10 + minor, so 41 is GL 4.1, where program binaries became
  // core.
  if (epoxy_gl_version() < 41 && !epoxy_has_gl_extension("GL_ARB_get_program_binary")) return false;
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  // A driver may have the calls and still offer no format, in which case nothing could be saved.
  return formats > 0;
}

// The program the file holds, linked; nullopt when there is no file or the driver refuses it.
std::optional<GLuint> load_program(const std::filesystem::path& path) {
  auto bytes = io::read_file(path, PROGRAM_FILE_MAX_BYTES);
  constexpr std::size_t HEAD = sizeof PROGRAM_FILE_TAG + sizeof(std::uint32_t);
  // The head is 4 + 4 = 8 bytes, so a file of 8 bytes or fewer holds no binary and is refused
  // before GL sees it.
  if (!bytes || bytes->size() <= HEAD || std::memcmp(bytes->data(), PROGRAM_FILE_TAG, 4) != 0)
    return std::nullopt;
  std::uint32_t format = 0;
  // Copied out because the bytes need not be aligned for a 32-bit read.
  std::memcpy(&format, bytes->data() + sizeof PROGRAM_FILE_TAG, sizeof format);
  GLuint program = glCreateProgram();
  glProgramBinary(program, format, bytes->data() + HEAD, static_cast<GLsizei>(bytes->size() - HEAD));
  // The driver judges the binary itself, and a refusal shows as a failed link status.
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  glDeleteProgram(program);
  // A format the driver does not know is also a GL error; it must not be left for the next caller to find.
  while (glGetError() != GL_NO_ERROR) {
  }
  return std::nullopt;
}

void save_program(GLuint program, const std::filesystem::path& path) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0 || static_cast<std::size_t>(length) > PROGRAM_FILE_MAX_BYTES) return;
  constexpr std::size_t HEAD = sizeof PROGRAM_FILE_TAG + sizeof(std::uint32_t);
  std::string bytes(HEAD + static_cast<std::size_t>(length), '\0');
  GLenum format = 0;
  glGetProgramBinary(program, length, &length, &format, bytes.data() + HEAD);
  if (length <= 0) return;
  // The second call writes back the length it really used, which may be below the one asked for;
  // the unused tail is cut.
  bytes.resize(HEAD + static_cast<std::size_t>(length));
  const auto format32 = static_cast<std::uint32_t>(format);
  std::memcpy(bytes.data(), PROGRAM_FILE_TAG, sizeof PROGRAM_FILE_TAG);
  std::memcpy(bytes.data() + sizeof PROGRAM_FILE_TAG, &format32, sizeof format32);
  // A cache entry: a torn file fails its load and is compiled over, so the disk need not be waited for.
  if (io::make_folders(path.parent_path())) (void)io::write_file_unsynced(path, bytes);
}

// The info log of a shader or a program (their getters have the same shapes), without its trailing breaks.
std::string info_log(GLuint id, PFNGLGETSHADERIVPROC get, PFNGLGETSHADERINFOLOGPROC read) {
  GLint length = 0;
  get(id, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the closing null and is 0 when there is no log, so at least one
  // byte is kept for a valid buffer.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  read(id, length, nullptr, log.data());
  // The counted null has to go before the line breaks in front of it can: "bad\n\0" becomes "bad".
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
    log.pop_back();
  return log;
}

std::expected<GLuint, std::string> compile_stage(GLenum kind, std::span<const char* const> pieces) {
  GLuint shader = glCreateShader(kind);
  // With no array of lengths, GL reads each piece up to its null, so every piece must be
  // null-terminated.
  glShaderSource(shader, static_cast<GLsizei>(pieces.size()), pieces.data(), nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  // The log belongs to the shader, so it is read before the delete.
  std::string log = info_log(shader, glGetShaderiv, glGetShaderInfoLog);
  glDeleteShader(shader);
  return std::unexpected(std::move(log));
}

}  // namespace

GlContextId register_gl_context(void* sdl_context) {
  ContextRegistry& r = contexts();
  std::lock_guard lock(r.mutex);
  // The number is taken under the lock, so two threads registering at once cannot get the same
  // one.
  r.live.push_back({++r.last, sdl_context});
  return r.last;
}

void unregister_gl_context(GlContextId context) {
  ContextRegistry& r = contexts();
  std::lock_guard lock(r.mutex);
  // From here on, objects made under this number count as outliving their context. An unknown
  // number removes nothing.
  std::erase_if(r.live, [&](const LiveContext& c) { return c.id == context; });
}

GlContextId current_gl_context() {
  void* current = SDL_GL_GetCurrentContext();
  if (!current) return 0;
  ContextRegistry& r = contexts();
  std::lock_guard lock(r.mutex);
  for (const LiveContext& c : r.live)
    if (c.sdl_context == current) return c.id;
  return 0;
}

// 0 is never in the list, so it is never alive.
bool is_gl_context_alive(GlContextId context) {
  ContextRegistry& r = contexts();
  std::lock_guard lock(r.mutex);
  return std::ranges::any_of(r.live, [&](const LiveContext& c) { return c.id == context; });
}

GlContextId gl_context_for_new(std::string_view what) {
  const GlContextId context = current_gl_context();
  if (context) return context;
  // Logged ahead of the assert so that a debug build leaves the line too; with NDEBUG the assert
  // vanishes and the 0 is returned.
  log_error("render",
            "a {} was made with no GL context current: create the Window first (or make it "
            "current on this thread); nothing was made",
            what);
  assert(false && "a GL object made with no GL context current: create the Window first");
  return 0;
}

bool may_free_gl_object(GlContextId context, std::string_view what) {
  if (context == 0) return false;
  const GlContextId current = current_gl_context();
  if (current == context) return true;
  // Liveness only picks which mistake is reported; both branches end in false and no delete call.
  if (!is_gl_context_alive(context)) {
    log_error("render",
              "a {} was freed after its Window was destroyed: free it first (the driver freed it "
              "with its context; no GL call made)",
              what);
    assert(false && "a GL object outlived its Window: free it before the window is destroyed");
  } else {
    log_error("render",
              "a {} was freed while its GL context is not current (another thread, or another "
              "window's context): it is leaked",
              what);
    assert(false && "a GL object freed where its context is not current");
  }
  return false;
}

Result<void> check_texture_size(std::string_view what, Vec2i size) {
  // If the query leaves this at 0, every size is refused.
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (size.x <= 0 || size.y <= 0 || size.x > max_size || size.y > max_size)
    return fail(fmt::format("{}: size {}x{} is outside 1..{} (the driver's texture limit)", what, size.x,
                            size.y, max_size));
  return {};
}

bool is_software_rasteriser() {
  const std::string_view renderer = gl_text(GL_RENDERER);
  // Looked for anywhere in the renderer's text, and case-sensitively.
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast"})
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

Result<void> check_texture_upload(std::string_view what, Vec2i size, int bytes_per_texel, std::size_t bytes) {
  // The size check comes first because a negative side, cast to unsigned below, would turn into a
  // huge number. For 4x3 texels of 4 bytes the need is 48; a bytes_per_texel under 1 counts as 1.
  if (auto checked = check_texture_size(what, size); !checked) return checked;
  // Both sides are at most the limit (a few 10,000s), so the product fits 64 bits with room to spare.
  const std::uint64_t needed = static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) *
                               static_cast<std::uint64_t>(std::max(bytes_per_texel, 1));
  if (bytes < needed)
    return fail(fmt::format("{}: {}x{} texels of {} bytes need {} bytes; the buffer holds {}", what, size.x,
                            size.y, bytes_per_texel, needed, bytes));
  return {};
}

Result<unsigned> build_program(std::string_view what, std::span<const char* const> vertex,
                               std::span<const char* const> fragment) {
  if (!gl_context_for_new("program")) return fail(fmt::format("{}: no GL context is current", what));
  const bool keep = driver_keeps_binaries();
  // The path stays empty, and unused, when the driver keeps no binaries.
  const std::filesystem::path file = keep ? program_file(vertex, fragment) : std::filesystem::path();
  if (keep) {
    if (auto cached = load_program(file)) return *cached;
  }
  auto vs = compile_stage(GL_VERTEX_SHADER, vertex);
  if (!vs) return fail(fmt::format("{}: the VERTEX stage does not compile: {}", what, vs.error()));
  auto fs = compile_stage(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    // The vertex stage already compiled and would leak on this way out.
    glDeleteShader(*vs);
    return fail(fmt::format("{}: the FRAGMENT stage does not compile: {}", what, fs.error()));
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  // The hint only takes effect at the next link, so it must precede glLinkProgram.
  if (keep) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glLinkProgram(program);
  // An attached shader is only marked for deletion and goes with the program, so this is right
  // whether or not the link worked.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) {
    // Reached only after a good link, so a failing program never gets a cache file.
    if (keep) save_program(program, file);
    return program;
  }
  std::string log = info_log(program, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(program);
  return fail(fmt::format("{}: does not link: {}", what, log));
}

void define_target_texture(Vec2i size, int internal_format, unsigned pixel_type, int filter) {
  // The null pointer reserves storage without filling it; format and pixel type must still be a
  // pair GL accepts for internal_format.
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, size.x, size.y, 0, GL_RGBA, pixel_type, nullptr);
  // Only level 0 exists, so a filter that reads mipmaps would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void attach_depth_stencil(unsigned renderbuffer, Vec2i size) {
  // The renderbuffer stays bound after the call. The combined attachment point sets depth and
  // stencil at once, on whichever framebuffer is bound to GL_FRAMEBUFFER.
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
}

}  // namespace qv::render

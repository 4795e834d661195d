// The GL objects that the canvas, the 3D renderer, the shaders and the render targets build alike: a program
// from its two stages, the colour texture and the depth-stencil buffer of an offscreen target. Private to
// engine/render; every call needs the GL context current.
//
// GL names belong to the context that made them and die with it. Each context a Window makes is given a
// number that is never reused, and an object keeps the number it was made under: freed after its Window is
// gone (a shared texture or a static cache outliving the window at exit), it skips the delete call, which
// with no context current would go to a driver that has nothing to call it on. Making an object with no
// context current, or freeing one after its context is gone, is a mistake in the caller's order: an assert
// in a debug build, an error line in release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/error.h"
#include "engine/render/stretch.h"

namespace qv::render {

using GlContextId = uint64_t;  // 0: no context

// The context current on this thread, as its Window numbered it; 0 when none is.
GlContextId current_gl_context();
bool is_gl_context_alive(GlContextId context);

// Call before making a GL object of kind `what` ("texture"): the current context, to keep with the object,
// or 0 after reporting the mistake, and then the caller makes nothing.
GlContextId gl_context_for_new(std::string_view what);
// Call before freeing a GL object made under `context` (0: never made, nothing to free): true when the
// delete call may be made, that is when that context is current. Otherwise reports the mistake and the call
// is skipped: with the context gone the object went with it; with it alive but not current, it is leaked
// rather than a wrong object freed.
bool may_free_gl_object(GlContextId context, std::string_view what);

// Window's side: numbers a context it made (an SDL_GLContext) and forgets it before deleting it.
GlContextId register_gl_context(void* sdl_context);
void unregister_gl_context(GlContextId context);

// Whether the current context draws on the CPU (Mesa's software rasterisers): vertices are then shaded on the
// calling thread. Asks the driver each time.
bool is_software_rasteriser();

// Whether `size` texels of `bytes_per_texel` bytes each, read from a buffer of `bytes` bytes (rows tightly
// packed), may go to the driver as a 2D texture: both sides in 1..GL_MAX_TEXTURE_SIZE and the buffer
// holding every row. The error names `what`. Needs the GL context (it asks the driver for its limit).
Result<void> check_texture_upload(std::string_view what, Vec2i size, int bytes_per_texel, std::size_t bytes);
// The same without pixels: storage for a render target or a texture the GPU fills.
Result<void> check_texture_size(std::string_view what, Vec2i size);

// Compiles each stage from its pieces (joined in order, as glShaderSource joins them) and links the two.
// The stages are deleted either way; the caller owns the program. A failure says which step failed, after
// `what` names the program ("canvas: the shader"), with the driver's log.
//
// A linked program is kept as the driver's binary in user_path("gl-programs"), named by a hash of the driver
// and both stages' sources, and the next build of the same program in any process loads it instead of
// compiling: a first compile in a process costs milliseconds of start-up (the driver sets its compiler up),
// a load a fraction of one. A file the driver refuses is compiled over and replaced.
Result<unsigned> build_program(std::string_view what, std::span<const char* const> vertex,
                               std::span<const char* const> fragment);

// Gives the bound GL_TEXTURE_2D `size` texels of `internal_format` (RGBA pixels of `pixel_type`, no
// content), clamped at the edges and sampled with `filter` both ways.
void define_target_texture(Vec2i size, int internal_format, unsigned pixel_type, int filter);

// Gives `renderbuffer` depth and stencil storage of `size` and attaches it to the bound framebuffer.
void attach_depth_stencil(unsigned renderbuffer, Vec2i size);

}  // namespace qv::render

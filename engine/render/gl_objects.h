// The GL objects that the canvas, the 3D renderer, the shaders and the render targets build alike: a program
// from its two stages, the colour texture and the depth-stencil buffer of an offscreen target. Private to
// engine/render; every call needs the GL context current.
#pragma once

#include <span>
#include <string_view>

#include "engine/core/error.h"
#include "engine/render/stretch.h"

namespace qv::render {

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

/*
 * Gives each CPU Image one GL texture and sends pixels to it only when the image's generation
 * differs from the one last handled. A lookup in get() finds or makes the entry, asks whether the
 * driver can take the size, creates the texture if there is none, and then passes the dirty
 * rectangle or the whole image to upload(). The textures share the context recorded when the first
 * was made, and entries leave through forget() or, by age, through collect().
 */
#include "engine/render/texture_cache.h"

#include <epoxy/gl.h>

#include "engine/core/log.h"
#include "engine/render/gl_objects.h"

namespace qv::render {

namespace {

// Works on whatever texture is bound to GL_TEXTURE_2D, so get() binds first. Without `allocate`,
// the storage must already have the image's size and format.
void upload(const Image& image, const PixelRect& part, bool allocate) {
  const bool alpha = image.format == PixelFormat::Alpha8;
  const GLenum format = alpha ? GL_RED : GL_RGBA;
  // Rows are tightly packed. Under GL's default alignment of 4, a 3-pixel Alpha8 row would be read
  // as 4 bytes and each later row would slip.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (allocate) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_R8 : GL_RGBA8, image.width, image.height, 0, format,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    return;
  }
  // The pointer stays at the image's first pixel and GL steps to the part itself: for x 2, y 3 in
  // a 10-wide RGBA image it starts (3 * 10 + 2) * 4 = 128 bytes in.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, image.width);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, part.y);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.x);
  glTexSubImage2D(GL_TEXTURE_2D, 0, part.x, part.y, part.width, part.height, format, GL_UNSIGNED_BYTE,
                  image.pixels.data());
  // Unpack settings belong to the context, not the texture, so leftovers would skew the next
  // upload that expects packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

}  // namespace

TextureCache::~TextureCache() {
  if (_context == 0 || !may_free_gl_object(_context, "canvas texture")) return;
  for (auto& [image, entry] : _entries)
    glDeleteTextures(1, &entry.texture);
}

unsigned TextureCache::get(const Image& image, uint64_t frame, int& uploads) {
  if (image.is_empty()) return 0;
  Entry& entry = _entries[&image];
  entry.last_used = frame;
  // Must come before the next test: a refused image may still own a texture, and that one holds
  // older pixels.
  if (entry.generation == image.generation && entry.refused) return 0;
  if (entry.generation == image.generation && entry.texture != 0) return entry.texture;
  if (auto fits = check_texture_upload("canvas image", {image.width, image.height},
                                       bytes_per_pixel(image.format), image.pixels.size());
      !fits) {
    // The image is drawn as nothing until its pixels change, and the error is said once for them.
    log_error("render", "{}; it is not drawn", fits.error().message);
    entry.refused = true;
    entry.generation = image.generation;
    return 0;
  }
  entry.refused = false;
  if (entry.texture == 0) {
    if (_context == 0) _context = gl_context_for_new("canvas texture");
    // The entry keeps its old generation and no texture, so the next call tries again.
    if (_context == 0) return 0;
  }

  const bool fresh = entry.texture == 0;
  if (fresh) {
    glGenTextures(1, &entry.texture);
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, entry.texture);
  }
  const bool reshaped =
      fresh || entry.width != image.width || entry.height != image.height || entry.format != image.format;
  if (reshaped && image.format == PixelFormat::Alpha8) {
    // Coverage textures read as (1, 1, 1, coverage), so one shader path serves colour images and glyphs.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else if (reshaped) {
    // The swizzle outlives new storage, so a texture that held Alpha8 before needs the plain order
    // put back.
    const GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  const PixelRect& dirty = image.dirty;
  // A new generation with an empty or out-of-range dirty rectangle falls back to the whole image.
  const bool partial = !reshaped && !dirty.is_empty() && dirty.x >= 0 && dirty.y >= 0 &&
                       dirty.x + dirty.width <= image.width && dirty.y + dirty.height <= image.height;
  upload(image, partial ? dirty : PixelRect{0, 0, image.width, image.height}, reshaped);
  image.dirty = {};
  entry.generation = image.generation;
  entry.width = image.width;
  entry.height = image.height;
  entry.format = image.format;
  ++uploads;
  return entry.texture;
}

void TextureCache::forget(const Image& image) {
  auto it = _entries.find(&image);
  if (it == _entries.end()) return;
  glDeleteTextures(1, &it->second.texture);
  _entries.erase(it);
}

void TextureCache::collect(uint64_t frame, uint64_t max_age) {
  for (auto it = _entries.begin(); it != _entries.end();) {
    // Unsigned, so `frame` must not run behind last_used. With max_age 5, an entry last used in
    // frame 10 stays through 15 and goes at 16.
    if (frame - it->second.last_used > max_age) {
      glDeleteTextures(1, &it->second.texture);
      it = _entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qv::render

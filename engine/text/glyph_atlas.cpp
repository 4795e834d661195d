/*
 * Rasterizes each glyph once and packs it into fixed-size pages. glyph() looks the key up first;
 * on a miss it asks the face for a bitmap, lets place() find a padded box on an old or new page,
 * copies the pixels in and remembers the result. Space is handed out on shelves that only ever
 * fill up, so a returned rectangle never moves.
 */
#include "engine/text/glyph_atlas.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"

namespace qv::text {

namespace {

// Empty pixels around every glyph, so linear filtering never picks up a neighbour.
constexpr int PADDING = 1;

}  // namespace

// The shifted fields may overlap and collide, which costs only time because Key's equality decides
// a match. The last step folds the high bits, best mixed by the multiplication, into the low ones.
size_t GlyphAtlas::KeyHash::operator()(const Key& k) const {
  uint64_t h = (static_cast<uint64_t>(k.face_id) << 32) ^ k.glyph_id;
  h ^= (static_cast<uint64_t>(k.size_px) << 48) ^ (static_cast<uint64_t>(k.outline_px) << 20);
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

GlyphAtlas::GlyphAtlas() : GlyphAtlas(Options{}) {}

GlyphAtlas::GlyphAtlas(Options options) : _options(options) {
  _options.page_size = std::max(_options.page_size, 16);
  _options.max_pages = std::max(_options.max_pages, 1);
}

AtlasGlyph GlyphAtlas::glyph(const FontFace& face, uint32_t glyph_id, int size_px, int outline_px) {
  // Clamping keeps the 16-bit casts from wrapping: without it size 65552 would share a key with
  // size 16.
  const Key key{face.id(), glyph_id, static_cast<uint16_t>(std::clamp(size_px, 0, 0xFFFF)),
                static_cast<uint16_t>(std::clamp(outline_px, 0, 0xFFFF))};
  if (auto it = _glyphs.find(key); it != _glyphs.end()) return it->second;

  AtlasGlyph out;
  auto bitmap = face.rasterize(glyph_id, size_px, outline_px);
  if (!bitmap) {
    log_warning("text", "{}", bitmap.error().message);
  } else if (bitmap->width > 0 && bitmap->height > 0) {
    const int w = bitmap->width + 2 * PADDING;
    const int h = bitmap->height + 2 * PADDING;
    int page = 0, x = 0, y = 0;
    // The size tests must come before place(), which would otherwise open a new page for a box
    // that fits on none.
    if (w > _options.page_size || h > _options.page_size || !place(w, h, page, x, y)) {
      if (!_warned_full) {
        log_warning("text", "glyph atlas full ({} pages of {} px): some glyphs are not drawn", _pages.size(),
                    _options.page_size);
        _warned_full = true;
      }
    } else {
      render::Image& image = _pages[page]->image;
      for (int row = 0; row < bitmap->height; ++row) {
        std::memcpy(image.row(y + PADDING + row) + x + PADDING,
                    bitmap->pixels.data() + static_cast<size_t>(row) * bitmap->width, bitmap->width);
      }
      out.page = page;
      out.rect = {x + PADDING, y + PADDING, bitmap->width, bitmap->height};
      out.left = bitmap->left;
      out.top = bitmap->top;
      image.touch(out.rect);
    }
  }
  // Failed, empty and dropped glyphs are remembered too, so asking again neither rasterizes nor
  // logs; they keep page -1 from then on.
  _glyphs.emplace(key, out);
  return out;
}

bool GlyphAtlas::place(int w, int h, int& page, int& x, int& y) {
  for (int i = 0; i < static_cast<int>(_pages.size()); ++i) {
    if (place_on(*_pages[i], w, h, x, y)) {
      page = i;
      return true;
    }
  }
  if (static_cast<int>(_pages.size()) >= _options.max_pages) return false;
  auto fresh = std::make_unique<Page>();
  fresh->image = render::Image(_options.page_size, _options.page_size, render::PixelFormat::Alpha8);
  _pages.push_back(std::move(fresh));
  page = static_cast<int>(_pages.size()) - 1;
  // A fresh page always has room here, because glyph() has already refused boxes larger than a
  // page.
  return place_on(*_pages.back(), w, h, x, y);
}

bool GlyphAtlas::place_on(Page& page, int w, int h, int& x, int& y) {
  const int size = _options.page_size;
  // The shortest shelf with room that is tall enough without wasting more than a third of its height; else a
  // new shelf; else, on a page with no rows left, any shelf with room.
  Shelf* best = nullptr;
  Shelf* any = nullptr;
  for (Shelf& shelf : page.shelves) {
    if (shelf.height < h || size - shelf.x < w) continue;
    if (!any || shelf.height < any->height) any = &shelf;
    // For a box 20 high, a shelf of 30 passes (60 <= 60) and one of 31 does not, though it can
    // still serve as the fallback.
    if (shelf.height * 2 <= h * 3 && (!best || shelf.height < best->height)) best = &shelf;
  }
  if (!best && size - page.bottom >= h) {
    page.shelves.push_back({page.bottom, h, 0});
    page.bottom += h;
    best = &page.shelves.back();
  }
  if (!best) best = any;
  if (!best) return false;
  x = best->x;
  y = best->y;
  best->x += w;
  return true;
}

}  // namespace qv::text

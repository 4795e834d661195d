// Rasterized glyphs packed on shelves into Alpha8 pages. Pages have a fixed size and are never repacked, so a
// glyph's place (and any quad made from it) stays valid for the atlas's whole life; when a page is full the
// atlas adds another, up to a limit. Every change to a page bumps that page's generation and dirty rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/image.h"
#include "engine/text/font_face.h"

namespace qv::text {

// Where a glyph sits in the atlas and how it hangs from the pen: its top-left pixel is at
// (pen_x + left, baseline_y - top) on screen, y down.
struct AtlasGlyph {
  int page = -1;           // -1: nothing to draw (a space, or a glyph that did not fit or failed)
  render::PixelRect rect;  // pixels in the page
  int left = 0;
  int top = 0;

  bool has_ink() const { return page >= 0; }
};

class GlyphAtlas {
 public:
  struct Options {
    // A screen's text fits on a page or two of this size; a page is zeroed, and its texture made, in full
    // when the first glyph lands on it, so a larger page costs the first frame and memory for nothing.
    int page_size = 512;  // width and height of every page, pixels
    int max_pages = 32;   // glyphs past this many full pages are not drawn (and logged once)
  };

  GlyphAtlas();
  explicit GlyphAtlas(Options options);
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // The glyph, rasterized and packed on first use. `outline_px` 0 is the fill; above 0, the glyph grown by
  // that radius (see FontFace::rasterize).
  AtlasGlyph glyph(const FontFace& face, uint32_t glyph_id, int size_px, int outline_px = 0);

  int page_count() const { return static_cast<int>(_pages.size()); }
  // Stable address for the atlas's life: the canvas keeps one texture per page image.
  const render::Image& page(int index) const { return _pages[index]->image; }
  size_t glyph_count() const { return _glyphs.size(); }

 private:
  struct Key {
    uint32_t face_id;
    uint32_t glyph_id;
    uint16_t size_px;
    uint16_t outline_px;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Shelf {
    int y = 0;
    int height = 0;
    int x = 0;  // next free column
  };
  struct Page {
    render::Image image;
    std::vector<Shelf> shelves;
    int bottom = 0;  // first row below the last shelf
  };

  // Finds room for a w x h box (padding included) on some page; false when every page is full.
  bool place(int w, int h, int& page, int& x, int& y);
  bool place_on(Page& page, int w, int h, int& x, int& y);

  Options _options;
  std::vector<std::unique_ptr<Page>> _pages;
  std::unordered_map<Key, AtlasGlyph, KeyHash> _glyphs;
  bool _warned_full = false;
};

}  // namespace qv::text

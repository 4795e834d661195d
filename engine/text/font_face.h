// Text: font faces, fonts, shaping, bidi, line breaking and the glyph atlas.
//
// A FontFace is one font file in memory (a FreeType face plus the HarfBuzz font built on it). A Font is a
// chain of faces at a pixel size: each cluster of text is drawn from the first face that has all its
// characters, so a Hebrew face with a Latin fallback draws Latin letters, digits and punctuation from the
// fallback. The Shaper turns UTF-8 into laid-out lines (bidi by FriBidi, shaping by HarfBuzz, wrapping at
// spaces and hyphens), and the GlyphAtlas rasterizes the glyphs those lines name into Alpha8 images that the
// canvas draws from.
//
// NOTE: everything here runs on the main thread. A face's FreeType state (its current size) is shared by
// every caller, so a face is never used from two threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct hb_font_t;

namespace qv::text {

// One glyph rendered to coverage, rows top to bottom. `left` and `top` place its top-left pixel relative to
// the pen position on the baseline (top is up from the baseline, as in font units).
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<uint8_t> pixels;  // width * height bytes
};

class FontFace : public Object {
 public:
  // `name` only labels log lines and errors ("kit/fonts/heebo-hebrew-800-normal.woff2"). TrueType, OpenType,
  // WOFF and WOFF2 all load. The face keeps the bytes for as long as it lives.
  static Result<std::unique_ptr<FontFace>> load(std::vector<uint8_t> bytes, std::string name);
  static Result<std::unique_ptr<FontFace>> load_file(const std::filesystem::path& path);
  ~FontFace() override;

  const std::string& name() const { return _name; }
  // Unique for the life of the process, never reused: caches key on it rather than on the address.
  uint32_t id() const { return _id; }
  int units_per_em() const { return _units_per_em; }
  bool has_char(char32_t code_point) const { return glyph_index(code_point) != 0; }
  // The face's own glyph for a character (no shaping); 0 when it has none.
  uint32_t glyph_index(char32_t code_point) const;
  uint32_t glyph_count() const;

  // Line metrics at `size_px` (the em size in pixels), all positive: ascent above the baseline, descent
  // below, and the distance between baselines the font asks for.
  float ascent(float size_px) const { return _ascender * size_px / _units_per_em; }
  float descent(float size_px) const { return _descender * size_px / _units_per_em; }
  float line_gap(float size_px) const { return _line_gap * size_px / _units_per_em; }

  // Renders a glyph at `size_px` (1..1024). With `outline_px` > 0 the glyph is first grown outward by that
  // many pixels (a round-joined stroke of the outline), which is what a text outline draws under the fill. A
  // glyph without ink (a space) gives an empty bitmap.
  Result<GlyphBitmap> rasterize(uint32_t glyph_id, int size_px, int outline_px = 0) const;

  // For the shaper: a HarfBuzz font at a scale of units_per_em (advances come out in font units).
  hb_font_t* hb_font() const { return _hb_font; }

  std::string log_tag() const override { return "text"; }

 private:
  FontFace() = default;

  std::string _name;
  uint32_t _id = 0;
  std::vector<uint8_t> _bytes;  // NOTE: FreeType reads from these for the face's whole life
  FT_LibraryRec_* _library = nullptr;
  FT_FaceRec_* _ft_face = nullptr;
  hb_font_t* _hb_font = nullptr;
  int _units_per_em = 1000;
  int _ascender = 0;
  int _descender = 0;
  int _line_gap = 0;
};

}  // namespace qv::text

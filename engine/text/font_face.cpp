/*
 * Opens a font from memory with FreeType, builds a HarfBuzz font over the same face for shaping,
 * and renders single glyphs to 8-bit coverage. Loading a file only reads its bytes and passes them
 * on to load. The two libraries work at different scales: HarfBuzz stays in font units, while
 * rasterize sets FreeType's pixel size anew on each call.
 */
#include "engine/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qv::text {

namespace {

// Starts at 1, so 0 remains the id of a face that has not finished loading.
std::atomic<uint32_t> next_face_id{1};

constexpr int MAX_SIZE_PX = 1024;

}  // namespace

Result<std::unique_ptr<FontFace>> FontFace::load(std::vector<uint8_t> bytes, std::string name) {
  // The constructor is private, out of make_unique's reach. Owning the half-built face from the
  // start lets each early return below free what was made so far through the destructor.
  std::unique_ptr<FontFace> face(new FontFace());
  face->_name = std::move(name);
  face->_bytes = std::move(bytes);
  if (face->_bytes.empty()) return fail(fmt::format("font {}: no bytes", face->_name));

  // One FreeType library per face keeps faces independent of each other (and of any global state).
  if (FT_Error e = FT_Init_FreeType(&face->_library)) {
    return fail(fmt::format("font {}: FreeType does not start (error {})", face->_name, e));
  }
  // FreeType does not copy the bytes, so they are moved into the face first and must not change or
  // move afterwards.
  FT_Error e = FT_New_Memory_Face(face->_library, face->_bytes.data(),
                                  static_cast<FT_Long>(face->_bytes.size()), 0, &face->_ft_face);
  if (e) {
    face->_ft_face = nullptr;
    return fail(fmt::format("font {}: not a font FreeType reads (error {})", face->_name, e));
  }
  FT_Face ft = face->_ft_face;
  if (!FT_IS_SCALABLE(ft)) return fail(fmt::format("font {}: not a scalable font", face->_name));
  // The metrics divide by this value, so a font that gives 0 gets 1000 instead.
  face->_units_per_em = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  face->_ascender = ft->ascender;
  // FreeType counts the descender downwards as negative; the face keeps it positive.
  face->_descender = -ft->descender;
  // With ascender 800, descender -200 and height 1200 the gap is 200. A height of 900 would give
  // -100, held at 0.
  face->_line_gap = std::max(0, ft->height - (ft->ascender - ft->descender));

  // HarfBuzz reads the tables through FreeType, which has already unpacked WOFF and WOFF2 for it.
  hb_face_t* hb_face = hb_ft_face_create_referenced(ft);
  face->_hb_font = hb_font_create(hb_face);
  // The font holds its own reference to the HarfBuzz face, so this drops only the local one.
  hb_face_destroy(hb_face);
  hb_font_set_scale(face->_hb_font, face->_units_per_em, face->_units_per_em);
  // Advances then come from the font's tables and not from FreeType's current size, so rasterizing
  // between two shapings changes nothing.
  hb_ot_font_set_funcs(face->_hb_font);

  face->_id = next_face_id.fetch_add(1);
  return face;
}

Result<std::unique_ptr<FontFace>> FontFace::load_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("font {}: cannot open", path.string()));
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(fmt::format("font {}: read error", path.string()));
  return load(std::move(bytes), path.string());
}

FontFace::~FontFace() {
  expire();
  // Goes in reverse order of creation: the HarfBuzz font refers to the FreeType face, and the face
  // belongs to the library. The null checks serve a load that stopped halfway, and the bytes
  // outlive all three, as members are destroyed after this body.
  if (_hb_font) hb_font_destroy(_hb_font);
  if (_ft_face) FT_Done_Face(_ft_face);
  if (_library) FT_Done_FreeType(_library);
}

uint32_t FontFace::glyph_index(char32_t code_point) const {
  return FT_Get_Char_Index(_ft_face, code_point);
}

uint32_t FontFace::glyph_count() const {
  return static_cast<uint32_t>(_ft_face->num_glyphs);
}

Result<GlyphBitmap> FontFace::rasterize(uint32_t glyph_id, int size_px, int outline_px) const {
  if (size_px < 1 || size_px > MAX_SIZE_PX)
    return fail(fmt::format("font {}: size {} px out of range", _name, size_px));
  if (outline_px < 0 || outline_px > size_px) {
    return fail(fmt::format("font {}: outline {} px out of range", _name, outline_px));
  }
  if (FT_Error e = FT_Set_Pixel_Sizes(_ft_face, 0, static_cast<FT_UInt>(size_px))) {
    return fail(fmt::format("font {}: cannot set size {} px (error {})", _name, size_px, e));
  }
  // Unhinted, so the ink matches the unhinted advances the shaper places it by.
  if (FT_Error e = FT_Load_Glyph(_ft_face, glyph_id, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) {
    return fail(fmt::format("font {}: cannot load glyph {} (error {})", _name, glyph_id, e));
  }
  // A copy of the glyph slot, which the next load overwrites. It is owned here and must be freed
  // on every path out.
  FT_Glyph glyph = nullptr;
  if (FT_Error e = FT_Get_Glyph(_ft_face->glyph, &glyph)) {
    return fail(fmt::format("font {}: cannot copy glyph {} (error {})", _name, glyph_id, e));
  }
  if (outline_px > 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(_library, &stroker) == 0) {
      // The radius is in 1/64 pixel: 3 px becomes 192.
      FT_Stroker_Set(stroker, static_cast<FT_Fixed>(outline_px) * 64, FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
      // The outside border alone is the glyph grown by the radius, a solid shape with the fill's holes
      // shrunk.
      FT_Glyph_StrokeBorder(&glyph, stroker, /*inside=*/0, /*destroy=*/1);
      FT_Stroker_Done(stroker);
    }
  }
  if (FT_Error e = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, /*destroy=*/1)) {
    // The conversion frees the outline only when it succeeds, so after a failure it is still to be
    // freed here.
    FT_Done_Glyph(glyph);
    return fail(fmt::format("font {}: cannot render glyph {} (error {})", _name, glyph_id, e));
  }
  auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
  const FT_Bitmap& bitmap = bitmap_glyph->bitmap;
  GlyphBitmap out;
  // A space has no pixels and leaves the default, empty bitmap, which is a success.
  if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0) {
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = bitmap_glyph->left;
    out.top = bitmap_glyph->top;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    const int pitch = std::abs(bitmap.pitch);
    for (int y = 0; y < out.height; ++y) {
      // A negative pitch means the bottom row is stored first: of three rows, output row 0 then
      // comes from stored row 2. Rows are copied one at a time because the pitch may be wider than
      // the glyph, while the output is packed tight.
      const int src_row = bitmap.pitch >= 0 ? y : out.height - 1 - y;
      std::memcpy(out.pixels.data() + static_cast<size_t>(y) * out.width,
                  bitmap.buffer + static_cast<size_t>(src_row) * pitch, out.width);
    }
  }
  FT_Done_Glyph(glyph);
  return out;
}

}  // namespace qv::text

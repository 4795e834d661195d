// The Shaper turns UTF-8 into lines of positioned glyphs. Each paragraph (text between line feeds) gets its
// bidi levels from FriBidi for the whole paragraph; it is wrapped in logical order, then each line is
// reordered on its own and its runs (one level, face and script each) are shaped by HarfBuzz in their
// direction. Digits and Latin words inside a right-to-left paragraph keep their own left-to-right order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/render/geometry.h"
#include "engine/text/font.h"
#include "engine/text/lru_cache.h"
#include "engine/text/text_layout.h"

struct hb_buffer_t;

namespace qv::text {

struct Paragraph;

class Shaper {
 public:
  static constexpr size_t DEFAULT_CACHE_ENTRIES = 512;

  // `cache_entries`: how many recent layouts layout() keeps (labels that are laid out again and again).
  explicit Shaper(size_t cache_entries = DEFAULT_CACHE_ENTRIES);
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // One line, no wrapping, not cached: what a line edit shows. `text` is one paragraph; a line feed in it is
  // shaped like any other character.
  ShapedLine shape_line(const Font& font, std::string_view text, Direction direction = Direction::Auto);

  // Paragraphs split at '\n' (a "\r\n" counts as one), wrapped and aligned as `options` ask. Clusters are
  // byte offsets into `text`.
  TextLayout layout(const Font& font, std::string_view text, const LayoutOptions& options = {});

  // layout(...).size(): the widest line and the height of all lines, for a control's minimum size.
  render::Vec2 measure(const Font& font, std::string_view text, const LayoutOptions& options = {});

  size_t cached_layouts() const { return _cache.size(); }
  void clear_cache() { _cache.clear(); }

 private:
  ShapedLine shape_range(const Font& font, const Paragraph& paragraph, std::vector<signed char>& levels,
                         int start, int end);
  void measure_clusters(const Font& font, const Paragraph& paragraph, std::vector<float>& advance,
                        std::vector<uint8_t>& starts);
  // Shapes code points [start, end) of the paragraph into _buffer; false when the run's face is gone.
  bool shape_run(const Font& font, const Paragraph& paragraph, int start, int end, uint8_t level,
                 uint8_t face, uint32_t script);

  hb_buffer_t* _buffer = nullptr;
  LruCache<std::string, TextLayout> _cache;
};

}  // namespace qv::text

// Internal to the shaper: one paragraph (text between line feeds) analysed for layout, and the runs a line of
// it splits into. Indices are code point indices within the paragraph.
#pragma once

#include <fribidi.h>
#include <hb.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/text/font.h"
#include "engine/text/text_layout.h"

namespace qv::text {

struct Paragraph {
  std::vector<uint32_t> code_points;
  std::vector<uint32_t> byte_offsets;  // into the whole laid-out text; one more than code_points (the end)
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiLevel> levels;  // resolved by the paragraph rules; a line adjusts its own copy
  std::vector<uint8_t> faces;        // the face (chain index) each character is drawn from
  std::vector<hb_script_t> scripts;  // Common and Inherited resolved to their neighbours
  FriBidiParType base = FRIBIDI_PAR_LTR;

  int size() const { return static_cast<int>(code_points.size()); }
  bool is_rtl() const { return base == FRIBIDI_PAR_RTL; }
};

// Broken UTF-8 reads as U+FFFD, one per bad byte. `base_offset` is added to every byte offset.
void decode_utf8(std::string_view text, uint32_t base_offset, std::vector<uint32_t>& code_points,
                 std::vector<uint32_t>& byte_offsets);

Paragraph analyse_paragraph(const Font& font, std::string_view text, uint32_t base_offset,
                            Direction direction);

struct Run {
  int start = 0;
  int end = 0;
  FriBidiLevel level = 0;
  uint8_t face = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Runs of [start, end) in logical order, each of one level, face and script.
std::vector<Run> itemize(const Paragraph& paragraph, std::span<const FriBidiLevel> levels, int start,
                         int end);
// Puts runs in visual order (left to right), reversing by level as the bidi algorithm's reordering rule does.
void reorder_runs(std::vector<Run>& runs);

bool is_space(uint32_t code_point);

}  // namespace qv::text

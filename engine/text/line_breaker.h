// Where a paragraph wraps. Breaks fall after a run of spaces, after a hyphen between letters (ASCII hyphen,
// U+2010, the Hebrew maqaf) and after a zero-width space; a word too long for a line breaks before the
// cluster that overflows. Spaces at the end of a line hang: they never make it overflow.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::text {

struct LineRange {
  int start = 0;  // code point indices [start, end); the ranges of a paragraph are contiguous and cover it
  int end = 0;
};

// `cluster_advance[i]` is the width of the cluster starting at i, 0 inside a cluster; `cluster_start[i]`
// tells where clusters start (breaks fall only there). All three spans have the same length. `max_width` in
// the advances' unit; every line holds at least one cluster however narrow it is.
std::vector<LineRange> break_lines(std::span<const uint32_t> code_points,
                                   std::span<const float> cluster_advance,
                                   std::span<const uint8_t> cluster_start, float max_width);

// The end of `range` without its trailing spaces.
int trim_trailing_spaces(std::span<const uint32_t> code_points, LineRange range);

}  // namespace qv::text

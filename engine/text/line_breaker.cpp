#include "engine/text/line_breaker.h"

#include <hb.h>

#include "engine/text/paragraph.h"

namespace qv::text {

namespace {

bool is_hyphen(uint32_t cp) {
  return cp == '-' || cp == 0x2010 || cp == 0x05BE;
}

bool is_letter(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// May a line start at `at`, i.e. break between at-1 and at?
bool can_break_before(std::span<const uint32_t> cps, int at) {
  if (at <= 0 || at >= static_cast<int>(cps.size())) return false;
  const uint32_t before = cps[at - 1];
  const uint32_t after = cps[at];
  if (is_space(after)) return false;  // the spaces stay with the line they end
  if (is_space(before) || before == 0x200B) return true;
  return is_hyphen(before) && at >= 2 && is_letter(cps[at - 2]) && is_letter(after);
}

}  // namespace

std::vector<LineRange> break_lines(std::span<const uint32_t> cps, std::span<const float> cluster_advance,
                                   std::span<const uint8_t> cluster_start, float max_width) {
  const int n = static_cast<int>(cps.size());
  std::vector<LineRange> lines;
  if (n == 0) {
    lines.push_back({0, 0});
    return lines;
  }
  std::vector<double> prefix(n + 1, 0.0);
  for (int i = 0; i < n; ++i)
    prefix[i + 1] = prefix[i] + cluster_advance[i];

  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (!cluster_start[i] || is_space(cps[i])) continue;
    int end_of_cluster = i + 1;
    while (end_of_cluster < n && !cluster_start[end_of_cluster])
      ++end_of_cluster;
    // NOTE: i > start keeps at least one cluster on every line, so a narrow width cannot loop forever.
    while (i > start && prefix[end_of_cluster] - prefix[start] > max_width) {
      int end = i;  // a word too long for any line: break before the cluster that overflows
      for (int at = i; at > start; --at) {
        if (cluster_start[at] && can_break_before(cps, at)) {
          end = at;
          break;
        }
      }
      lines.push_back({start, end});
      start = end;
    }
  }
  lines.push_back({start, n});
  return lines;
}

int trim_trailing_spaces(std::span<const uint32_t> cps, LineRange range) {
  int end = range.end;
  while (end > range.start && is_space(cps[end - 1]))
    --end;
  return end;
}

}  // namespace qv::text

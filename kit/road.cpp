#include "kit/road.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace qavrin::Road {

bool is_body(const Kinds& kinds, const Kinds& segs, int i) {
  const int n = static_cast<int>(std::min(kinds.size(), segs.size()));
  return i >= 0 && i + 1 < n && kinds[i] == "path" && kinds[i + 1] == "path" && segs[i] == segs[i + 1];
}

std::vector<std::vector<int>> runs(const Kinds& kinds, const Kinds& segs) {
  std::vector<std::vector<int>> out;
  const int n = static_cast<int>(std::min(kinds.size(), segs.size()));
  for (int i = 0; i < n; ++i) {
    if (kinds[i] != "path") continue;
    if (!out.empty() && out.back().back() == i - 1 && segs[out.back().front()] == segs[i]) {
      out.back().push_back(i);
    } else {
      out.push_back({i});
    }
  }
  return out;
}

glm::vec3 planar_dir(glm::vec3 a, glm::vec3 b, glm::vec3 fallback) {
  const glm::vec3 d{b.x - a.x, 0, b.z - a.z};
  const float len = glm::length(d);
  // NOTE: compared against a length, never divided by a zero one: the squares of tiny offsets underflow.
  if (!(len > 1e-6f)) return fallback;
  return d / len;
}

std::vector<Sample> sample(const Floats& x, const Floats& y, const Floats& z, const Kinds& kinds,
                           const Kinds& segs, float step) {
  std::vector<Sample> out;
  if (!(step > 0)) return out;
  for (const std::vector<int>& run : runs(kinds, segs)) {
    if (run.size() < 2) continue;
    float carry = 0;
    glm::vec3 t{0, 0, 1};
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
      const glm::vec3 a{x[run[k]], y[run[k]], z[run[k]]}, b{x[run[k + 1]], y[run[k + 1]], z[run[k + 1]]};
      const float len = glm::distance(a, b);
      if (len < MIN_SPAN_M) continue;
      t = planar_dir(a, b, t);
      float d = carry;
      for (; d < len; d += step)
        out.push_back({a + (b - a) * (d / len), t, {t.z, 0, -t.x}});
      // What is left of the step past this span's end, also when the span was too short for a sample.
      carry = d - len;
    }
  }
  return out;
}

}  // namespace qavrin::Road

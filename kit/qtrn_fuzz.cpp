// Terrain files, plain and gzipped: Qtrn::from_bytes, then every query at points on, between, beyond and
// outside the field, which must stay finite for a field that was accepted.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_support.h"
#include "kit/qtrn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qavrin::Qtrn::from_bytes(qv::fuzz::as_text(data, size));
  if (!parsed) return 0;
  const qavrin::Qtrn& t = **parsed;
  QV_FUZZ_CHECK(t.n() >= 3);
  QV_FUZZ_CHECK(t.hf().size() == static_cast<std::size_t>(t.n()) * t.n());

  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float h = t.half();
  const float points[] = {0, h, -h, h * 0.37f, -h * 0.91f, t.cell() * 0.5f, 2 * h, -1e30f, inf, -inf, nan};
  for (float x : points) {
    for (float z : points) {
      QV_FUZZ_CHECK(std::isfinite(t.height_at(x, z)));
      (void)t.gradient_at(x, z);
      (void)t.slope_at(x, z);
      (void)t.normal_at(x, z);
      (void)t.water_depth_at(x, z);
      const float wet = t.wet_weight(x, z);
      QV_FUZZ_CHECK(!(wet < 0) && !(wet > 1));
      (void)t.surface_at(x, z);
    }
  }
  for (int i : {-1, 0, 1, t.n() - 1, t.n(), 1 << 30})
    QV_FUZZ_CHECK(std::isfinite(t.at(i, i)));
  return 0;
}

// For tests and benchmarks of the world kit: writes QTRN terrain files, field by field or as a generated
// island (a noise-shaped hill in the sea, its beach painted with sand and a patch of wet sand).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qavrin::test_island {

struct QtrnFile {
  uint16_t version = 1;
  uint16_t n = 3;
  uint32_t size_mm = 2000;
  float h_min = 0, h_max = 1, sea = 0;
  uint32_t seed = 0;
  std::vector<uint16_t> heights = std::vector<uint16_t>(9, 0);
  std::vector<uint8_t> paint = std::vector<uint8_t>(9, 0);
  std::vector<uint8_t> strength = std::vector<uint8_t>(9, 0);

  static QtrnFile flat(uint16_t n, float size_m, float height_m, float sea_m = 0) {
    QtrnFile f;
    f.n = n;
    f.size_mm = static_cast<uint32_t>(std::lround(size_m * 1000));
    f.h_min = height_m - 1;
    f.h_max = height_m + 1;
    f.sea = sea_m;
    std::size_t count = static_cast<std::size_t>(n) * n;
    f.heights.assign(count, 32768);
    f.paint.assign(count, 0);
    f.strength.assign(count, 0);
    f.set_height(0, 0, height_m);
    for (auto& h : f.heights)
      h = f.heights[0];
    return f;
  }

  // n samples a side, one metre apart, each at height(x, z) in metres (clamped to lo..hi).
  static QtrnFile shaped(uint16_t n, float lo, float hi, const std::function<float(float, float)>& height,
                         float sea_m = 0) {
    QtrnFile f = flat(n, n - 1.0f, 0, sea_m);
    f.h_min = lo;
    f.h_max = hi;
    const float half = (n - 1) / 2.0f;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        f.set_height(i, j, height(i - half, j - half));
    return f;
  }

  std::size_t index(int i, int j) const { return static_cast<std::size_t>(j) * n + i; }
  // The quantised value nearest to `metres` (clamped to h_min..h_max).
  void set_height(int i, int j, float metres) {
    double t = (metres - h_min) / (static_cast<double>(h_max) - h_min);
    heights[index(i, j)] = static_cast<uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535));
  }
  void set_paint(int i, int j, uint8_t code, uint8_t str) {
    paint[index(i, j)] = code;
    strength[index(i, j)] = str;
  }

  std::string bytes() const {
    std::string out(32, '\0');
    std::memcpy(out.data(), "QTRN", 4);
    auto put16 = [&](std::size_t at, uint16_t v) {
      out[at] = static_cast<char>(v & 0xff);
      out[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k)
        out[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
    };
    auto putf = [&](std::size_t at, float v) {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      put32(at, u);
    };
    put16(4, version);
    put16(6, n);
    put32(8, size_mm);
    putf(12, h_min);
    putf(16, h_max);
    putf(20, sea);
    put32(24, seed);
    for (uint16_t h : heights) {
      out.push_back(static_cast<char>(h & 0xff));
      out.push_back(static_cast<char>(h >> 8));
    }
    out.append(paint.begin(), paint.end());
    out.append(strength.begin(), strength.end());
    return out;
  }
};

// Smooth value noise in about -1..1, from a seed.
inline float value_noise(float x, float z, uint32_t seed) {
  auto hash = [seed](int i, int j) {
    uint32_t h =
        static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 32767.5f - 1.0f;
  };
  int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(z));
  float u = x - i, v = z - j;
  u = u * u * (3 - 2 * u);
  v = v * v * (3 - 2 * v);
  float a = hash(i, j), b = hash(i + 1, j), c = hash(i, j + 1), d = hash(i + 1, j + 1);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// An island of `size_m` metres a side: a hill up to about 8 m, a beach all round that sinks below the sea
// (level 0) about a quarter of the way in from the edge, and the seabed down to 8 m deep. Its dry inland is
// painted grass (which dries the sand), and a patch of wet sand is painted on the beach at -x.
inline constexpr float PATCH_FEATHER_M = 4.0f;  // the wet patch's fading border

inline QtrnFile make_island(uint16_t n = 129, float size_m = 128, uint32_t seed = 7) {
  QtrnFile f = QtrnFile::flat(n, size_m, 0);
  f.h_min = -8;
  f.h_max = 10;
  f.sea = 0;
  f.seed = seed;
  float half = size_m / 2, cell = size_m / (n - 1);
  auto smooth = [](float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      float x = i * cell - half, z = j * cell - half;
      float wobble = 0.12f * value_noise(x * 0.05f, z * 0.05f, seed);
      float r = std::sqrt(x * x + z * z) / half + wobble;
      float detail = 0.0f, amp = 1.0f, freq = 0.06f;
      for (int o = 0; o < 4; ++o, amp *= 0.5f, freq *= 2.0f)
        detail += amp * value_noise(x * freq, z * freq, seed + o);
      float land = 8.0f * (1 - smooth(0.1f, 0.62f, r));
      float beach = 1.2f * (1 - smooth(0.55f, 0.72f, r));
      float shelf = -7.5f * smooth(0.68f, 1.0f, r);
      float h = land + beach + shelf + detail * 1.2f * (1 - smooth(0.4f, 0.7f, r));
      f.set_height(i, j, h);
      if (h > 2.5f) f.set_paint(i, j, 1, static_cast<uint8_t>(std::clamp((h - 2.5f) * 160.0f, 0.0f, 255.0f)));
      // The wet patch fades out over its last few metres and its last decimetres of height: painted at full
      // strength to a hard border, it showed as a darker box whose top edge stepped from sample to sample.
      float patch = smooth(-half * 0.5f, -half * 0.5f - PATCH_FEATHER_M, x) *
                    (1 - smooth(half * 0.12f - PATCH_FEATHER_M, half * 0.12f, std::abs(z))) *
                    smooth(-0.2f, 0.1f, h) * (1 - smooth(0.9f, 1.2f, h));
      if (patch > 0.0f) f.set_paint(i, j, 3, static_cast<uint8_t>(std::lround(patch * 255.0f)));
    }
  }
  return f;
}

}  // namespace qavrin::test_island

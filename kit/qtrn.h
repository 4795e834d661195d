// Qtrn: the ground of an island world, a square height field read from a QTRN terrain file, and the
// queries the world asks of it every frame (height, gradient, slope, normal, water depth, wetness, surface).
//
// The file, little-endian, possibly wrapped in gzip (first bytes 1F 8B):
//   0 "QTRN" | 4 u16 version (1) | 6 u16 n, samples per side (>= 3) | 8 u32 side length in mm |
//   12 f32 h_min | 16 f32 h_max | 20 f32 sea level | 24 u32 seed | 28 reserved |
//   32 n*n u16 heights (0 is h_min, 65535 is h_max) | n*n paint codes | n*n paint strengths (0..255)
// and exactly 32 + 4*n*n bytes long. Samples run row by row, rows along z, columns along x; sample (i, j)
// lies at x = i*cell - half, z = j*cell - half, so the field is centred on the world origin.
//
// A Qtrn never changes once read; the world, the ground, the sea, the hero and the camera share one.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"

namespace qavrin {

// The surfaces a paint code names, code 1 first. Codes 0 and above 13 are unpainted.
inline constexpr std::array<std::string_view, 13> SURFACE_IDS = {
    "grass",   "sand",   "wetsand", "dirt",   "rock",    "snow", "ice",
    "pebbles", "forest", "mud",     "seabed", "subrock", "straw"};
inline constexpr int SI_WET = 3;  // the code of "wetsand"

// A gzipped file may inflate to no more than this; a larger field is refused before it is inflated.
inline constexpr std::size_t QTRN_MAX_INFLATED = 64u << 20;

class Qtrn {
 public:
  // Reads a terrain file. Refusals, checked in this order (messages in Hebrew, prefixed "qtrn: "): shorter
  // than the header (also any gzip stream that does not inflate), not "QTRN", a version other than 1,
  // n below 3 or a length other than 32 + 4*n*n, a side length of 0, a header height that is not finite; a
  // gzipped field whose n would inflate past QTRN_MAX_INFLATED is refused from its header alone.
  // Safe on any thread.
  static qv::Result<std::shared_ptr<const Qtrn>> from_bytes(std::string_view bytes);
  // The message of this thread's last from_bytes(), "" after a success: a convenience for main-thread
  // callers that show it later.
  static const std::string& last_error();

  int n() const { return _n; }
  float size_m() const { return _size_m; }
  float h_min() const { return _h_min; }
  float h_max() const { return _h_max; }
  float sea() const { return _sea; }
  uint32_t seed_v() const { return _seed; }
  float half() const { return _half; }
  float cell() const { return _cell; }
  // n*n heights in metres, in file order.
  const std::vector<float>& hf() const { return _hf; }
  const std::vector<uint8_t>& paint_mat() const { return _paint_mat; }
  const std::vector<uint8_t>& paint_str() const { return _paint_str; }

  // Every query below takes any float: a far or infinite coordinate is clamped onto the field's edge, and a
  // NaN coordinate answers as the first sample's (x or z = -half). None reads outside the field.
  //
  // The height of sample (i, j), each index clamped to 0..n-1.
  float at(int i, int j) const;
  // Bilinear between the four samples around (x, z); outside the field the edge heights continue outward.
  float height_at(float x, float z) const;
  // (dh/dx, dh/dz) by central differences one sample spacing wide.
  glm::vec2 gradient_at(float x, float z) const;
  float slope_at(float x, float z) const;
  glm::vec3 normal_at(float x, float z) const;
  // Metres of sea above the ground; 0 on dry land.
  float water_depth_at(float x, float z) const;
  // 0 (dry) to 1 (wet): from the height above the sea, overruled by paint in proportion to its strength
  // (wet-sand paint wets, any other paint dries).
  float wet_weight(float x, float z) const;
  // "wetsand" when wet_weight is above 0.5, else "sand".
  std::string_view surface_at(float x, float z) const;

  // t*t*(3 - 2t) of t = (x - a) / (b - a) clamped to 0..1.
  static float smooth_step(float a, float b, float x);
  // The wetness of unpainted sand `h_above` metres above the sea level: wettest just under the water line,
  // dry from 0.45 m below and from 0.45 m above it.
  static float auto_wet(float h_above);

 private:
  struct Cell {
    int i, j;
    double u, v;
  };
  Qtrn() = default;
  // A world coordinate in sample spacings, within 0..n-1 whatever it was (NaN gives 0).
  double field_coord(float w) const;
  // NaN as the world coordinate of the first sample; any other coordinate as it is.
  float world_of_nan(float w) const;
  Cell cell_of(float x, float z) const;

  int _n = 0;
  float _size_m = 0;
  float _h_min = 0, _h_max = 0, _sea = 0;
  uint32_t _seed = 0;
  float _half = 0, _cell = 0;
  std::vector<float> _hf;
  std::vector<uint8_t> _paint_mat;
  std::vector<uint8_t> _paint_str;
};

}  // namespace qavrin

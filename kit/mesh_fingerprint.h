// Mesh fingerprints and hide masks: how the doll tells that a downloaded model is the very mesh the content
// host described, and which body triangles a garment covers. The content studio computes both when it makes
// the models and the doll checks them when it dresses a body, so both sides share this one definition.
//
// A fingerprint hashes every triangle's centroid, resolved to a thousandth of a model unit: for each surface
// in order and each triangle in index-list order, the three coordinates of (a + b + c) / 3 in 64-bit floats,
// times FINGERPRINT_K, plus 0.5, rounded down, written as three little-endian int32 (x, y, z). The text is
// the first 16 bytes of the SHA-256 of all of them, as 32 lower-case hex digits.
//
// A hide mask is a bit set over a body's triangles (triangle t is bit t & 7 of byte t >> 3), carried as
// standard Base64 with padding and the triangle count it was made for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qavrin {

inline constexpr double FINGERPRINT_K = 1000.0;

// One surface as stored in the file: x, y, z floats per vertex and the index list (a remainder past whole
// triangles is ignored). An index past the last vertex makes the fingerprint empty.
struct FingerprintSurface {
  std::span<const float> positions;
  std::span<const std::uint32_t> indices;
};

struct MeshFingerprint {
  std::string fp;  // 32 lower-case hex digits; empty when a surface refers past its vertices
  int tris = 0;    // whole triangles over every surface
  bool operator==(const MeshFingerprint&) const = default;
};

MeshFingerprint mesh_fingerprint(std::span<const FingerprintSurface> surfaces);

// The twelve bytes one triangle adds to the hash: exposed for tests of the rounding rule.
std::string fingerprint_triangle_bytes(const float* a, const float* b, const float* c);

// A mask of `triangles` bits, all clear.
class HideMask {
 public:
  explicit HideMask(int triangles);
  // Reads a Base64 text made for `triangles`; false when it is not Base64 or not (triangles + 7) / 8 bytes.
  static bool decode(std::string_view base64, int triangles, HideMask& out);

  int triangles() const { return _triangles; }
  void set(int triangle);
  bool covers(int triangle) const;
  int count() const;
  std::string base64() const;
  const std::vector<std::uint8_t>& bytes() const { return _bytes; }

 private:
  int _triangles = 0;
  std::vector<std::uint8_t> _bytes;
};

}  // namespace qavrin

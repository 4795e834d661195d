#include "kit/mesh_fingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/io/base64.h"
#include "engine/io/sha256.h"

namespace qavrin {
namespace {

void put_i32(char* out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Clamped to the int32 range before the conversion, which is undefined outside it; NaN (refused by
// mesh_fingerprint before it gets here) reads as 0.
std::int32_t resolve(double sum) {
  const double v = std::floor(sum / 3.0 * FINGERPRINT_K + 0.5);
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

bool finite3(const float* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

namespace {

// The twelve bytes of one triangle, written in place (a build hashes every triangle of every model).
void triangle_bytes(const float* a, const float* b, const float* c, char* out) {
  for (int axis = 0; axis < 3; ++axis) {
    const double sum =
        static_cast<double>(a[axis]) + static_cast<double>(b[axis]) + static_cast<double>(c[axis]);
    put_i32(out + 4 * axis, resolve(sum));
  }
}

}  // namespace

std::string fingerprint_triangle_bytes(const float* a, const float* b, const float* c) {
  std::string out(12, '\0');
  triangle_bytes(a, b, c, out.data());
  return out;
}

MeshFingerprint mesh_fingerprint(std::span<const FingerprintSurface> surfaces) {
  qv::io::Sha256 hash;
  MeshFingerprint result;
  std::string block;
  for (const FingerprintSurface& s : surfaces) {
    const std::size_t vertices = s.positions.size() / 3;
    const std::size_t triangles = s.indices.size() / 3;
    block.assign(triangles * 12, '\0');
    for (std::size_t t = 0; t < triangles; ++t) {
      const std::uint32_t i0 = s.indices[3 * t], i1 = s.indices[3 * t + 1], i2 = s.indices[3 * t + 2];
      if (i0 >= vertices || i1 >= vertices || i2 >= vertices) return {};
      // A corner that is not a number has no place to resolve to: no fingerprint.
      if (!finite3(&s.positions[3 * i0]) || !finite3(&s.positions[3 * i1]) || !finite3(&s.positions[3 * i2]))
        return {};
      triangle_bytes(&s.positions[3 * i0], &s.positions[3 * i1], &s.positions[3 * i2], block.data() + 12 * t);
    }
    hash.update(block);
    result.tris += static_cast<int>(triangles);
  }
  const qv::io::Sha256Digest digest = hash.finish();
  result.fp = qv::io::to_hex(std::span(digest).first(16));
  return result;
}

HideMask::HideMask(int triangles)
    : _triangles(triangles < 0 ? 0 : triangles), _bytes(static_cast<std::size_t>((_triangles + 7) / 8), 0) {}

bool HideMask::decode(std::string_view base64, int triangles, HideMask& out) {
  auto raw = qv::io::base64_decode(base64);
  if (!raw || triangles < 0 || raw->size() != static_cast<std::size_t>((triangles + 7) / 8)) return false;
  out = HideMask(triangles);
  std::memcpy(out._bytes.data(), raw->data(), raw->size());
  return true;
}

void HideMask::set(int triangle) {
  if (triangle < 0 || triangle >= _triangles) return;
  _bytes[static_cast<std::size_t>(triangle >> 3)] |= static_cast<std::uint8_t>(1u << (triangle & 7));
}

bool HideMask::covers(int triangle) const {
  if (triangle < 0 || static_cast<std::size_t>(triangle >> 3) >= _bytes.size()) return false;
  return (_bytes[static_cast<std::size_t>(triangle >> 3)] >> (triangle & 7)) & 1u;
}

int HideMask::count() const {
  int n = 0;
  for (std::uint8_t b : _bytes)
    n += __builtin_popcount(b);
  return n;
}

std::string HideMask::base64() const {
  return qv::io::base64_encode(std::string_view(reinterpret_cast<const char*>(_bytes.data()), _bytes.size()));
}

}  // namespace qavrin

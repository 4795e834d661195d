#include "kit/mesh_fingerprint.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/io/base64.h"
#include "engine/io/sha256.h"

namespace qavrin {
namespace {

void put_i32(char* out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &u, 4);
  } else {
    for (int i = 0; i < 4; ++i)
      out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  }
}

// floor(sum / 3 * K + 0.5), clamped to the int32 range before the conversion, which is undefined outside
// it; NaN (refused by mesh_fingerprint before it gets here) reads as 0. Inside the range the floor is the
// truncation, one less for a negative value with a fraction.
std::int32_t resolve(double sum) {
  const double v = sum / 3.0 * FINGERPRINT_K + 0.5;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  auto i = static_cast<std::int64_t>(v);
  if (static_cast<double>(i) > v) --i;
  return static_cast<std::int32_t>(i);
}

// The twelve bytes of one triangle, written in place (a build hashes every triangle of every model);
// false when a corner has a coordinate that is not a finite number: the sum of three finite floats is
// finite in 64 bits, and any infinity or NaN among them makes it infinite or NaN.
bool triangle_bytes(const float* a, const float* b, const float* c, char* out) {
  double sum[3];
  for (int axis = 0; axis < 3; ++axis)
    sum[axis] = static_cast<double>(a[axis]) + static_cast<double>(b[axis]) + static_cast<double>(c[axis]);
  for (int axis = 0; axis < 3; ++axis)
    put_i32(out + 4 * axis, resolve(sum[axis]));
  return std::isfinite(sum[0]) && std::isfinite(sum[1]) && std::isfinite(sum[2]);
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
      if (!triangle_bytes(&s.positions[3 * i0], &s.positions[3 * i1], &s.positions[3 * i2],
                          block.data() + 12 * t))
        return {};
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

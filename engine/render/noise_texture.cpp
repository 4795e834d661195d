/*
 * Turns a seed and a few settings into noise that repeats at the texture's edges. The constructor
 * brings the settings into range and shuffles the permutation table that simplex noise reads;
 * cellular noise hashes the seed with its grid cells instead. sample() adds up the octaves through
 * simplex_layer or cellular_layer, values() samples each texel centre and brings the results into
 * 0..1, and image() rounds those to bytes. Nothing changes after construction, so the order of
 * calls does not matter.
 */
#include "engine/render/noise_texture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::render {
namespace {

constexpr int MAX_SIZE = 4096;
constexpr int MAX_OCTAVES = 8;
constexpr float TAU = 2 * std::numbers::pi_v<float>;

// Advances the caller's state, so repeated calls walk through one fixed sequence for a given seed.
// Unsigned overflow wraps, which the mixing relies on.
uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The shifts and multiplications spread each input over the whole word, because the caller uses
// the low and high halves as two separate coordinates.
uint32_t hash_cell(uint32_t seed, int i, int j, int layer) {
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(i) * 0x85EBCA77u ^
               static_cast<uint32_t>(j) * 0xC2B2AE3Du ^ static_cast<uint32_t>(layer) * 0x27D4EB2Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

int wrap(int i, int n) {
  // The remainder keeps the sign of i: wrap(-1, 6) gets -1 and returns 5, while wrap(7, 6) returns
  // 1.
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// The 32 edges of a four-dimensional hypercube seen from its centre: the gradients of 4D simplex noise.
constexpr int8_t GRAD4[32][4] = {
    {0, 1, 1, 1},   {0, 1, 1, -1},   {0, 1, -1, 1},  {0, 1, -1, -1},  {0, -1, 1, 1},  {0, -1, 1, -1},
    {0, -1, -1, 1}, {0, -1, -1, -1}, {1, 0, 1, 1},   {1, 0, 1, -1},   {1, 0, -1, 1},  {1, 0, -1, -1},
    {-1, 0, 1, 1},  {-1, 0, 1, -1},  {-1, 0, -1, 1}, {-1, 0, -1, -1}, {1, 1, 0, 1},   {1, 1, 0, -1},
    {1, -1, 0, 1},  {1, -1, 0, -1},  {-1, 1, 0, 1},  {-1, 1, 0, -1},  {-1, -1, 0, 1}, {-1, -1, 0, -1},
    {1, 1, 1, 0},   {1, 1, -1, 0},   {1, -1, 1, 0},  {1, -1, -1, 0},  {-1, 1, 1, 0},  {-1, 1, -1, 0},
    {-1, -1, 1, 0}, {-1, -1, -1, 0},
};

// 4D simplex noise: the point's simplex among the skewed lattice, and a falloff-weighted gradient from each
// of its five corners.
float simplex4(const std::array<uint8_t, 512>& perm, float x, float y, float z, float w) {
  // F4 skews space so that the simplex lattice lines up with whole-number cells and floor can find
  // the cell; G4 undoes the skew, so distances are measured in the original space.
  const float F4 = (std::sqrt(5.0f) - 1.0f) / 4.0f;
  const float G4 = (5.0f - std::sqrt(5.0f)) / 20.0f;
  const float s = (x + y + z + w) * F4;
  const float fi = std::floor(x + s), fj = std::floor(y + s), fk = std::floor(z + s), fl = std::floor(w + s);
  const float t = (fi + fj + fk + fl) * G4;
  const float p0[4] = {x - (fi - t), y - (fj - t), z - (fk - t), w - (fl - t)};

  // Which corner comes next along the simplex: by the order of the point's coordinates within its cell.
  int rank[4] = {0, 0, 0, 0};
  // Each of the six pairs gives one point to one axis, ties to the later, so the ranks are 0 to 3
  // without repeats. Offsets (0.4, 0.1, 0.3, 0.2) rank 3, 0, 2, 1: the walk steps along x, then z,
  // w and y.
  for (int a = 0; a < 4; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      if (p0[a] > p0[b]) {
        ++rank[a];
      } else {
        ++rank[b];
      }
    }
  }
  // The mask also brings negative cells into the table: -1 becomes 255.
  const int ii = static_cast<int>(fi) & 255, jj = static_cast<int>(fj) & 255;
  const int kk = static_cast<int>(fk) & 255, ll = static_cast<int>(fl) & 255;

  float sum = 0;
  for (int corner = 0; corner < 5; ++corner) {
    int step[4];
    for (int a = 0; a < 4; ++a)
      step[a] = corner == 0 ? 0 : (corner == 4 ? 1 : (rank[a] >= 4 - corner ? 1 : 0));
    float p[4];
    float r2 = 0;
    for (int a = 0; a < 4; ++a) {
      p[a] = p0[a] - static_cast<float>(step[a]) + static_cast<float>(corner) * G4;
      r2 += p[a] * p[a];
    }
    // Corners too far away add nothing. They must be skipped here, since the squaring below would
    // turn a negative falloff positive.
    float falloff = 0.6f - r2;
    if (falloff <= 0) continue;
    // Each index is at most 255 + 1 + 255 = 511, which is why the table holds the shuffle twice.
    // The mask picks one of the 32 gradients.
    const int g = perm[ii + step[0] + perm[jj + step[1] + perm[kk + step[2] + perm[ll + step[3]]]]] & 31;
    const float dot = GRAD4[g][0] * p[0] + GRAD4[g][1] * p[1] + GRAD4[g][2] * p[2] + GRAD4[g][3] * p[3];
    falloff *= falloff;
    sum += falloff * falloff * dot;
  }
  // The factor brings the sum to about -1..1.
  return 27.0f * sum;
}

}  // namespace

NoiseField::NoiseField(const NoiseSettings& settings, Vec2i size)
    : _settings(settings), _size(std::clamp(size.x, 1, MAX_SIZE), std::clamp(size.y, 1, MAX_SIZE)) {
  _settings.octaves = std::clamp(_settings.octaves, 1, MAX_OCTAVES);
  // A frequency of 0 is valid: simplex noise becomes constant and cellular noise falls back to one
  // cell across.
  if (!std::isfinite(_settings.frequency) || _settings.frequency < 0) _settings.frequency = 0;
  if (!std::isfinite(_settings.lacunarity) || _settings.lacunarity <= 0) _settings.lacunarity = 2;
  if (!std::isfinite(_settings.gain)) _settings.gain = 0.5f;
  uint64_t state = _settings.seed;
  for (int i = 0; i < 256; ++i)
    _perm[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // A Fisher-Yates shuffle: j may equal i, and every value from 0 to 255 stays in the table
  // exactly once.
  for (int i = 255; i > 0; --i) {
    const auto j = static_cast<size_t>(splitmix64(state) % static_cast<uint64_t>(i + 1));
    std::swap(_perm[static_cast<size_t>(i)], _perm[j]);
  }
  std::copy_n(_perm.begin(), 256, _perm.begin() + 256);
}

float NoiseField::simplex_layer(float x, float y, float frequency, int layer) const {
  // Each direction of the texture is a circle in a plane of its own, as long as the texture is wide in
  // features; going once round it comes back to the same point.
  const float rx = static_cast<float>(_size.x) * frequency / TAU;
  // The circle's circumference is the number of features across: 256 texels at 0.01 give 2.56, a
  // radius of about 0.41.
  const float ry = static_cast<float>(_size.y) * frequency / TAU;
  const float ax = TAU * x / static_cast<float>(_size.x);
  const float ay = TAU * y / static_cast<float>(_size.y);
  // Each layer reads another part of the noise, so the layers do not line up.
  const float offset = 31.7f * static_cast<float>(layer);
  return simplex4(_perm, rx * std::cos(ax) + offset, rx * std::sin(ax) + offset, ry * std::cos(ay) + offset,
                  ry * std::sin(ay) + offset);
}

float NoiseField::cellular_layer(float x, float y, int cells_x, int cells_y) const {
  const float cx = x / static_cast<float>(_size.x) * static_cast<float>(cells_x);
  const float cy = y / static_cast<float>(_size.y) * static_cast<float>(cells_y);
  const int ix = static_cast<int>(std::floor(cx));
  const int iy = static_cast<int>(std::floor(cy));
  // Gives each grid size its own points: cells_y is at most 4096, below 4099, so no two pairs of
  // counts share a number. Octaves that round to the same grid do share their points.
  const int layer = cells_x * 4099 + cells_y;
  float nearest = 1e9f;
  float second = 1e9f;
  // A point lies anywhere in its cell, so the second nearest can be two cells away.
  for (int dj = -2; dj <= 2; ++dj) {
    for (int di = -2; di <= 2; ++di) {
      // The hash takes the wrapped cell but the position below keeps the unwrapped one, so a
      // neighbour across the edge has the same point, placed one period away.
      const uint32_t h = hash_cell(_settings.seed, wrap(ix + di, cells_x), wrap(iy + dj, cells_y), layer);
      const float px = static_cast<float>(ix + di) + static_cast<float>(h & 0xFFFF) / 65536.0f;
      const float py = static_cast<float>(iy + dj) + static_cast<float>(h >> 16) / 65536.0f;
      const float d = std::hypot(px - cx, py - cy);
      if (d < nearest) {
        // The old nearest has to move down before it is overwritten.
        second = nearest;
        nearest = d;
      } else if (d < second) {
        second = d;
      }
    }
  }
  switch (_settings.cellular) {
    case CellularValue::Nearest:
      return nearest;
    case CellularValue::Second:
      return second;
    case CellularValue::SecondMinusNearest:
      return second - nearest;
  }
  return nearest;
}

float NoiseField::sample(float x, float y) const {
  float sum = 0;
  float weight = 0;
  float amplitude = 1;
  float frequency = _settings.frequency;
  for (int layer = 0; layer < _settings.octaves; ++layer) {
    float value = 0;
    if (_settings.kind == NoiseKind::Simplex) {
      value = simplex_layer(x, y, frequency, layer);
    } else {
      // A whole number of cells across, or the grid would not wrap.
      const int cells_x = std::max(1, static_cast<int>(std::lround(frequency * static_cast<float>(_size.x))));
      const int cells_y = std::max(1, static_cast<int>(std::lround(frequency * static_cast<float>(_size.y))));
      // The cap keeps high octaves to 4096 cells, no finer than the largest texture has texels.
      value = cellular_layer(x, y, std::min(cells_x, MAX_SIZE), std::min(cells_y, MAX_SIZE));
    }
    sum += amplitude * value;
    weight += amplitude;
    amplitude *= _settings.gain;
    frequency *= _settings.lacunarity;
  }
  // Dividing by the weights keeps the range of a single layer: three octaves at gain 0.5 weigh 1 +
  // 0.5 + 0.25 = 1.75. A negative gain can cancel them, as -1 does over two octaves, and then the
  // plain sum is returned.
  return weight != 0 ? sum / weight : sum;
}

std::vector<float> NoiseField::values() const {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(_size.x) * static_cast<size_t>(_size.y));
  for (int y = 0; y < _size.y; ++y) {
    for (int x = 0; x < _size.x; ++x)
      out.push_back(sample(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
  }
  if (_settings.normalize == Normalize::Yes) {
    // The size is at least 1 × 1, so there is a lowest and a highest value. Both are read out
    // before the loop, which overwrites the elements these iterators point to.
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    const float lo = *low;
    const float span = *high - *low;
    for (float& v : out)
      v = span > 0 ? (v - lo) / span : 0.5f;
  } else {
    // Simplex values are moved from -1..1, so -0.4 becomes 0.3. Cellular distances are never
    // negative and just lose what lies above 1.
    const bool signed_noise = _settings.kind == NoiseKind::Simplex;
    for (float& v : out)
      v = std::clamp(signed_noise ? (v + 1) / 2 : v, 0.0f, 1.0f);
  }
  return out;
}

TextureImage NoiseField::image() const {
  // The values are within 0..1, so the rounded result fits a byte; 0.5 gives 127.5, which rounds
  // to 128.
  const std::vector<float> v = values();
  TextureImage out(_size.x, _size.y, TexelFormat::L8);
  std::span<uint8_t> bytes = out.bytes();
  for (size_t i = 0; i < v.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::lround(v[i] * 255.0f));
  return out;
}

}  // namespace qv::render

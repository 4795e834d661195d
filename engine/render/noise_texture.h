// NoiseField: seamless procedural noise, made at run time from a seed (the lava's cells and heat, the
// clouds of the sky).
//
//   auto cells = Texture::create(NoiseField({.kind = NoiseKind::Cellular, .seed = 7, .frequency = 0.022f,
//                                            .cellular = CellularValue::SecondMinusNearest}).image());
//
// A field tiles: it repeats every `size` texels in both directions, so a texture of it wraps without a
// seam. Simplex noise is read on a torus in four dimensions, which makes any frequency tile; cellular noise
// puts one feature point in each cell of a grid that wraps, so its frequency is rounded to a whole number of
// cells across the texture. The same settings give the same texels, on every run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/render/stretch.h"
#include "engine/render/texture.h"

namespace qv::render {

enum class NoiseKind {
  Simplex,   // smooth gradient noise
  Cellular,  // distances to scattered feature points
};

enum class CellularValue {
  Nearest,             // distance to the nearest point
  Second,              // distance to the second nearest
  SecondMinusNearest,  // the difference: dark lines between the cells
};

enum class Normalize {
  Yes,  // the image's lowest value becomes 0 and its highest 1
  No,   // values as the noise gives them, simplex mapped from -1..1, both clamped to 0..1
};

struct NoiseSettings {
  NoiseKind kind = NoiseKind::Simplex;
  uint32_t seed = 0;
  float frequency = 0.01f;  // features per texel: 0.01 is one every hundred texels
  int octaves = 1;          // fractal layers, 1 to 8; each adds detail at `lacunarity` times the frequency
  float lacunarity = 2.0f;
  float gain = 0.5f;  // each layer's weight over the one before
  CellularValue cellular = CellularValue::Nearest;
  Normalize normalize = Normalize::Yes;
};

class NoiseField {
 public:
  // `size` is clamped to 1..4096 texels each way.
  explicit NoiseField(const NoiseSettings& settings, Vec2i size = {256, 256});

  Vec2i size() const { return _size; }
  const NoiseSettings& settings() const { return _settings; }

  // The noise at texel coordinates (x, y), before normalising: simplex in about -1..1, cellular distances
  // in cells (0 up to about 1.5). Periodic: (x + size.x, y) and (x, y + size.y) give the same value.
  float sample(float x, float y) const;

  // One value per texel, sampled at texel centres and normalised or clamped to 0..1, as an L8 image.
  TextureImage image() const;
  // The same values as floats, row by row.
  std::vector<float> values() const;

 private:
  float simplex_layer(float x, float y, float frequency, int layer) const;
  float cellular_layer(float x, float y, int cells_x, int cells_y) const;

  NoiseSettings _settings;
  Vec2i _size;
  std::array<uint8_t, 512> _perm{};  // a shuffle of 0..255 from the seed, twice over
};

}  // namespace qv::render

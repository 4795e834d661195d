// Pixel work of the studio's generators: plain RGBA8 buffers, seamless noise, mip halving, normal maps from
// heights, anti-aliased shapes for icons, and WebP encoding. No GPU and no engine state: every function gives
// the same bytes for the same arguments on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qavrin::studio {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;  // 0..1, straight alpha
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom

  Pixels() = default;
  Pixels(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  void set(int x, int y, Rgba c);
  // Draws c over the pixel with coverage k (0..1).
  void blend(int x, int y, Rgba c, float k);
};

// 0..1 to a byte, rounded and clamped.
std::uint8_t to_byte(float v);

// Value noise in -1..1 over a lattice that repeats every `period` cells in x and y, so a texture that spans
// whole periods tiles without a seam. x and y are in lattice cells.
float tile_noise(float x, float y, int period, std::uint32_t seed);
// Octaves of tile_noise, each twice the frequency (and period) of the one before, at half its amplitude;
// about -1..1.
float tile_fbm(float x, float y, int period, int octaves, std::uint32_t seed);
// Distance in cells to the nearest of one random point per cell, repeating every `period` cells (0..~1.2).
float tile_cells(float x, float y, int period, std::uint32_t seed);

// Half the size by averaging 2×2 blocks (sizes must be even). normal: the result's RGB is renormalised as a
// tangent-space normal.
Pixels halve(const Pixels& src, bool normal = false);

// A tangent-space normal map (+y up in the picture: green up) from a height field of width×height values in
// metres over a texture `span_m` metres wide; wraps at the edges.
Pixels normal_map(const std::vector<float>& heights, int width, int height, float span_m);

// Lossy WebP at quality 0..100, or lossless when quality is below 0. Alpha is kept when any pixel is not
// opaque. Empty on failure.
std::string encode_webp(const Pixels& p, float quality);

// Shapes, drawn over what is there with a one-pixel anti-aliased edge; coordinates in pixels.
void fill_circle(Pixels& p, float cx, float cy, float r, Rgba c);
void fill_ring(Pixels& p, float cx, float cy, float r_out, float r_in, Rgba c);
void fill_round_rect(Pixels& p, float x0, float y0, float x1, float y1, float radius, Rgba c);
void fill_capsule(Pixels& p, float ax, float ay, float bx, float by, float r, Rgba c);
void fill_ellipse(Pixels& p, float cx, float cy, float rx, float ry, Rgba c);

// #rrggbb to a colour.
Rgba hex(std::uint32_t rgb, float a = 1);

}  // namespace qavrin::studio

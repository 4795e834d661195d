/*
 * Builds textures and icons in memory as RGBA bytes and packs them as WebP. The noise functions
 * draw on one integer hash of wrapped cell coordinates, and that wrapping is what makes them
 * repeat. The shape functions each describe themselves as a signed distance and leave clipping,
 * edge softening and blending to one shared loop. No state is kept between calls, so a picture is
 * the sum of the calls made on its buffer, in order: later shapes cover earlier ones.
 */
#include "tools/studio/pixels.h"

#include <webp/encode.h>

#include <algorithm>
#include <cmath>

namespace qavrin::studio {

namespace {

// Works in unsigned arithmetic throughout, so negative cells and overflowing products wrap in a
// defined way. Changing a constant or shift changes every noise texture.
std::uint32_t hash3(int i, int j, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u + static_cast<std::uint32_t>(j) * 668265263u +
                    seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Maps the low 16 bits of the hash onto the range: 0 gives -1 and 65535 gives 1.
float lattice(int i, int j, std::uint32_t seed) {
  return static_cast<float>(hash3(i, j, seed) & 0xffff) / 32767.5f - 1.0f;
}

// The % operator keeps the sign of i, so negatives need lifting: with period 8, -1 becomes 7. The
// period must be positive.
int wrap(int i, int period) {
  const int m = i % period;
  return m < 0 ? m + period : m;
}

// The ramp is centred on the outline: d = -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
float coverage(float d) {
  // d: signed distance in pixels, negative inside.
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}

template <class Sdf>
void fill(Pixels& p, float x0, float y0, float x1, float y1, Rgba c, Sdf sdf) {
  // The box is widened by a pixel for the soft edge, then clipped to the picture. The clipping
  // matters because blend does no bounds check; a shape wholly outside leaves an empty loop.
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
  const int ix1 = std::min(p.width - 1, static_cast<int>(std::ceil(x1)) + 1);
  const int iy1 = std::min(p.height - 1, static_cast<int>(std::ceil(y1)) + 1);
  for (int y = iy0; y <= iy1; ++y) {
    for (int x = ix0; x <= ix1; ++x) {
      // Distances are taken at the pixel's centre, hence the added half.
      const float k = coverage(sdf(x + 0.5f, y + 0.5f));
      if (k > 0) p.blend(x, y, c, k);
    }
  }
}

}  // namespace

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void Pixels::set(int x, int y, Rgba c) {
  std::uint8_t* px = at(x, y);
  px[0] = to_byte(c.r);
  px[1] = to_byte(c.g);
  px[2] = to_byte(c.b);
  px[3] = to_byte(c.a);
}

// Source-over on straight alpha: colours are weighted by alpha, summed, then divided by the
// resulting alpha. White with k = 0.5 over opaque black gives 0.5, stored as 128, and alpha stays
// 255.
void Pixels::blend(int x, int y, Rgba c, float k) {
  std::uint8_t* px = at(x, y);
  const float sa = c.a * k;
  const float da = px[3] / 255.0f;
  const float oa = sa + da * (1 - sa);
  // Both layers are fully transparent here; returning avoids a division by zero.
  if (oa <= 0) return;
  auto mix = [&](std::uint8_t d, float s) { return (s * sa + d / 255.0f * da * (1 - sa)) / oa; };
  px[0] = to_byte(mix(px[0], c.r));
  px[1] = to_byte(mix(px[1], c.g));
  px[2] = to_byte(mix(px[2], c.b));
  px[3] = to_byte(oa);
}

Rgba hex(std::uint32_t rgb, float a) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}

float tile_noise(float x, float y, int period, std::uint32_t seed) {
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  float u = x - i, v = y - j;
  // Smoothstep has zero slope at 0 and 1, so cells meet without visible creases.
  u = u * u * (3 - 2 * u);
  v = v * v * (3 - 2 * v);
  // Wrapping each corner joins the last cell to the first: with period 4, x = 3.5 blends columns 3
  // and 0.
  const int i0 = wrap(i, period), i1 = wrap(i + 1, period), j0 = wrap(j, period), j1 = wrap(j + 1, period);
  const float a = lattice(i0, j0, seed), b = lattice(i1, j0, seed), c = lattice(i0, j1, seed),
              d = lattice(i1, j1, seed);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

float tile_fbm(float x, float y, int period, int octaves, std::uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave gets its own seed, so the layers don't repeat one another's lattice values.
    sum += amp * tile_noise(x, y, period, seed + 1013u * o);
    norm += amp;
    amp *= 0.5f;
    x *= 2;
    y *= 2;
    // The period doubles along with the coordinates, so every octave still repeats over the same
    // span.
    period *= 2;
  }
  // Dividing by the summed amplitudes (1.75 for three octaves) keeps the range of a single octave.
  // At least one octave is needed, or this is 0 / 0.
  return sum / norm;
}

float tile_cells(float x, float y, int period, std::uint32_t seed) {
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  float best = 9;
  for (int dj = -1; dj <= 1; ++dj) {
    for (int di = -1; di <= 1; ++di) {
      // The hash takes the wrapped cell so the pattern repeats, while the point's position uses
      // the unwrapped one so distances stay right across the seam.
      const std::uint32_t h = hash3(wrap(i + di, period), wrap(j + dj, period), seed);
      const float px = i + di + (h & 0xffff) / 65535.0f, py = j + dj + (h >> 16) / 65535.0f;
      best = std::min(best, std::hypot(px - x, py - y));
    }
  }
  return best;
}

Pixels halve(const Pixels& src, bool normal) {
  Pixels out(src.width / 2, src.height / 2);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // The bits of k pick the source pixel: bit 0 the column, bit 1 the row.
        const std::uint8_t* px = src.at(2 * x + (k & 1), 2 * y + (k >> 1));
        for (int ch = 0; ch < 4; ++ch)
          sum[ch] += px[ch];
      }
      std::uint8_t* o = out.at(x, y);
      if (normal) {
        float n[3];
        for (int ch = 0; ch < 3; ++ch)
          n[ch] = sum[ch] / (4 * 127.5f) - 1;
        // Opposed normals can cancel to zero length; the floor keeps the division finite.
        const float len = std::max(1e-6f, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        for (int ch = 0; ch < 3; ++ch)
          o[ch] = to_byte((n[ch] / len + 1) * 0.5f);
        o[3] = 255;
      } else {
        // Adding 2 before dividing by 4 rounds to nearest instead of down.
        for (int ch = 0; ch < 4; ++ch)
          o[ch] = static_cast<std::uint8_t>((static_cast<int>(sum[ch]) + 2) / 4);
      }
    }
  }
  return out;
}

// Takes central differences of the heights and normalises (-dx, -dy, 1). With a step of 0.01 m,
// neighbours differing by 0.02 m in x give dx = 1, so nx is about -0.707 and red is 37. The step
// comes from the width alone and serves both axes, so texels are taken as square.
Pixels normal_map(const std::vector<float>& h, int width, int height, float span_m) {
  Pixels out(width, height);
  const float step = span_m / width;
  auto at = [&](int x, int y) {
    return h[static_cast<std::size_t>(wrap(y, height)) * width + wrap(x, width)];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = (at(x + 1, y) - at(x - 1, y)) / (2 * step);
      // Picture rows run down while the texture's v runs up the tangent frame's bitangent: green is up.
      const float dy = (at(x, y - 1) - at(x, y + 1)) / (2 * step);
      float nx = -dx, ny = -dy, nz = 1;
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= len;
      ny /= len;
      nz /= len;
      std::uint8_t* o = out.at(x, y);
      o[0] = to_byte((nx + 1) * 0.5f);
      o[1] = to_byte((ny + 1) * 0.5f);
      o[2] = to_byte((nz + 1) * 0.5f);
      o[3] = 255;
    }
  }
  return out;
}

std::string encode_webp(const Pixels& p, float quality) {
  if (p.width <= 0 || p.height <= 0) return {};
  const bool opaque = [&] {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
      if (p.rgba[i] != 255) return false;
    }
    return true;
  }();
  WebPConfig config;
  if (!WebPConfigInit(&config)) return {};
  if (quality < 0) {
    if (!WebPConfigLosslessPreset(&config, 6)) return {};
  } else {
    config.quality = quality;
    config.method = 4;
  }
  config.thread_level = 0;
  if (!WebPValidateConfig(&config)) return {};
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return {};
  // Must be set before the import, which converts the pixels into the chosen layout: ARGB for
  // lossless, YUV for lossy.
  pic.use_argb = quality < 0 ? 1 : 0;
  pic.width = p.width;
  pic.height = p.height;
  // An opaque picture is imported without its alpha channel. The temporary rgb buffer may die with
  // the lambda because the import copies the samples.
  const int ok = opaque ? [&] {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(p.width) * p.height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(p.width) * p.height; i < n; ++i) {
      rgb[i * 3] = p.rgba[i * 4];
      rgb[i * 3 + 1] = p.rgba[i * 4 + 1];
      rgb[i * 3 + 2] = p.rgba[i * 4 + 2];
    }
    return WebPPictureImportRGB(&pic, rgb.data(), p.width * 3);
  }()
                          : WebPPictureImportRGBA(&pic, p.rgba.data(), p.width * 4);
  if (!ok) {
    WebPPictureFree(&pic);
    return {};
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int encoded = WebPEncode(&config, &pic);
  // The encoded bytes live in the writer, not the picture, so the picture can go first. The writer
  // is cleared only after the copy, and also when encoding failed.
  WebPPictureFree(&pic);
  std::string out;
  if (encoded) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

void fill_circle(Pixels& p, float cx, float cy, float r, Rgba c) {
  fill(p, cx - r, cy - r, cx + r, cy + r, c,
       [&](float x, float y) { return std::hypot(x - cx, y - cy) - r; });
}

void fill_ring(Pixels& p, float cx, float cy, float r_out, float r_in, Rgba c) {
  fill(p, cx - r_out, cy - r_out, cx + r_out, cy + r_out, c, [&](float x, float y) {
    const float d = std::hypot(x - cx, y - cy);
    // The larger distance intersects "inside the outer circle" with "outside the inner one". For
    // radii 10 and 6, d = 8 gives -2 (inside) and d = 3 gives 3 (in the hole).
    return std::max(d - r_out, r_in - d);
  });
}

void fill_round_rect(Pixels& p, float x0, float y0, float x1, float y1, float radius, Rgba c) {
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius,
              hy = (y1 - y0) / 2 - radius;
  fill(p, x0, y0, x1, y1, c, [&](float x, float y) {
    const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    // Measures to a box shrunk by the radius, then grows it back, which rounds the corners. The
    // first term acts outside that box, the second inside: at the centre of a 20 by 10 box with
    // radius 2, 0 - 3 - 2 = -5. The radius should not exceed half the shorter side.
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
  });
}

void fill_capsule(Pixels& p, float ax, float ay, float bx, float by, float r, Rgba c) {
  fill(p, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, c,
       [&](float x, float y) {
         const float px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
         // Finds the nearest point on the segment; clamping t makes the round ends. When both ends
         // coincide the floor avoids 0 / 0, t is 0 and a circle results.
         const float t = std::clamp((px * vx + py * vy) / std::max(1e-6f, vx * vx + vy * vy), 0.0f, 1.0f);
         return std::hypot(px - vx * t, py - vy * t) - r;
       });
}

void fill_ellipse(Pixels& p, float cx, float cy, float rx, float ry, Rgba c) {
  fill(p, cx - rx, cy - ry, cx + rx, cy + ry, c, [&](float x, float y) {
    const float nx = (x - cx) / rx, ny = (y - cy) / ry;
    const float k = std::sqrt(nx * nx + ny * ny);
    // Distance scaled by the smaller radius: close enough for a one-pixel edge.
    return (k - 1) * std::min(rx, ry);
  });
}

}  // namespace qavrin::studio

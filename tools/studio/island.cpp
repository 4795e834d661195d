// The island set: the terrain and its layout (from the island generator the world kit's tests use), the sea,
// the dry and the wet sand with their textures at three sizes, the world sounds, and the island pack's style,
// layout and fallback terrain.
#include "tools/studio/island.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "kit/test_island.h"
#include "tools/studio/generators.h"
#include "tools/studio/pixels.h"
#include "tools/studio/sound.h"

namespace qavrin::studio {

using qv::Json;

namespace island {

namespace {

// Lengths in seconds, one for each variant of a sound. The position gives the variant its number:
// the first entry here becomes "v1" of sfx/step-sand, in the file sfx/step-sand-1.mp3. Adding an
// entry adds a variant.
constexpr double STEP_SAND[] = {0.21, 0.23, 0.20, 0.24, 0.22, 0.25};
constexpr double STEP_WET[] = {0.26, 0.24, 0.28, 0.25, 0.27};
constexpr double LAND_SAND[] = {0.42, 0.38, 0.45, 0.40};
constexpr double LAND_WET[] = {0.48, 0.44, 0.50, 0.46};
constexpr double SPLASH_1[] = {0.45, 0.40, 0.50, 0.42, 0.48, 0.44};
constexpr double SPLASH_2[] = {0.75, 0.70, 0.80, 0.72};
constexpr double SPLASH_3[] = {1.05, 1.00, 1.12, 0.98};
constexpr double SPLASH_4[] = {1.50, 1.40, 1.60};
constexpr double UNDERWATER[] = {4.0, 4.5};

// The id also selects the recipe in make_sound. An id that matches none of the named branches
// there is made as the underwater loop, so a new sound needs a branch of its own.
constexpr SoundSpec SOUNDS[] = {
    {"sfx/step-sand", STEP_SAND},   {"sfx/step-wetsand", STEP_WET}, {"sfx/land-sand", LAND_SAND},
    {"sfx/land-wetsand", LAND_WET}, {"sfx/splash-1", SPLASH_1},     {"sfx/splash-2", SPLASH_2},
    {"sfx/splash-3", SPLASH_3},     {"sfx/splash-4", SPLASH_4},     {"sfx/underwater", UNDERWATER},
};

}  // namespace

std::span<const SoundSpec> sounds() {
  return SOUNDS;
}

}  // namespace island

namespace {

using namespace island;

// ---- terrain and layout ----

// Heights of a terrain file in metres, read back as the world reads them.
struct Field {
  // A reference, so the terrain file must outlive the Field.
  const test_island::QtrnFile& f;
  float at(int i, int j) const {
    i = std::clamp(i, 0, f.n - 1);
    j = std::clamp(j, 0, f.n - 1);
    // Stored heights run from 0 to 65535 across the file's range: 0 is h_min and 65535 is h_max.
    // With a range of -10 to 10, a stored 32768 is just above 0.
    return f.h_min + f.heights[f.index(i, j)] * (f.h_max - f.h_min) / 65535.0f;
  }
  // Bilinear height at a point in metres, with the origin at the middle of the terrain. Points
  // outside are clamped to the border. There are n samples but n - 1 cells along a side, hence the
  // divisor.
  float height_at(float x, float z) const {
    const float half = f.size_mm / 2000.0f, cell = f.size_mm / 1000.0f / (f.n - 1);
    const float fx = std::clamp((x + half) / cell, 0.0f, f.n - 1.0f),
                fz = std::clamp((z + half) / cell, 0.0f, f.n - 1.0f);
    // Stopping at n - 2 keeps the right-hand neighbour in range: on the far border the last cell
    // is used with a fraction of 1, and the formula below then gives exactly the far sample.
    const int i = std::min(static_cast<int>(fx), f.n - 2), j = std::min(static_cast<int>(fz), f.n - 2);
    const float u = fx - i, v = fz - j;
    const float a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
  }
};

// The layout of a field: the walkable edge, and a spawn on the dry beach (0.5 to 1.5 m above the sea) on the
// side of the wet-sand patch, facing the sea.
Json layout_of(const test_island::QtrnFile& file) {
  const Field field{file};
  const float edge = 52;
  // k = 0 looks along -x, then k = 1 and 2 turn by +0.05 and -0.05 rad, k = 3 and 4 by 0.10, and
  // so on up to 1.6 rad. The first hit wins, so the spawn is on the bearing closest to the patch
  // that has dry beach.
  for (int k = 0; k < 64; ++k) {
    // Bearings fan out from -x (the wet-sand patch) in both directions.
    const double bearing = std::numbers::pi + (k % 2 ? 1 : -1) * 0.05 * ((k + 1) / 2);
    // Walks inward from 2 m inside the edge, so the outermost fitting point of the bearing is
    // taken.
    for (float r = edge - 2; r > 8; r -= 0.25f) {
      const float x = static_cast<float>(r * std::cos(bearing)),
                  z = static_cast<float>(r * std::sin(bearing));
      const float h = field.height_at(x, z) - file.sea;
      if (h < 0.5f || h > 1.5f) continue;
      // With x as the first argument, heading 0 points along +z; a spawn on the -x side gets about
      // -1.571.
      const double heading = std::atan2(x, z);  // away from the centre: toward the sea
      auto round3 = [](double v) { return std::round(v * 1000) / 1000; };
      return {{"edge", edge}, {"spawn", {{"x", round3(x)}, {"z", round3(z)}, {"heading", round3(heading)}}}};
    }
  }
  // No point had a fitting height, so the layout carries the edge alone and no "spawn" key.
  return {{"edge", edge}};
}

// Writes the island twice from one seed and one size, so the live terrain and the pack's fallback
// differ in sample count. Each gets a layout searched in its own heights, because the coarser grid
// can put the beach slightly elsewhere.
void make_terrain(Output& out) {
  const std::uint32_t seed = 7 + out.seed_of("terrain") % 1000;
  const auto live = test_island::make_island(LIVE_N, SIZE_M, seed);
  const auto fallback = test_island::make_island(FALLBACK_N, SIZE_M, seed);
  Asset terrain;
  terrain.contract = "qtrn-1";
  terrain.part = "terrain";
  terrain.files["data"] = out.file("terrain/start.qtrn", live.bytes());
  terrain.files["layout"] =
      out.file("terrain/start-layout.json", qv::io::dump_json(layout_of(live), 1) + "\n");
  terrain.meta = {{"n", LIVE_N}, {"sizeM", SIZE_M}};
  out.asset(std::string(TERRAIN_ID), std::move(terrain));
  out.pack_file("worlds/start/data/start-fallback.qtrn", fallback.bytes());
  out.pack_file("worlds/start/data/start-layout.json", qv::io::dump_json(layout_of(fallback), 1) + "\n");
}

// ---- sea ----

Json sea_description() {
  // One description serves both the sea asset and the pack's style. The depth ranges overlap on
  // purpose of blending: turq runs to 1.5 while blue starts at 1.2, and blue runs to 5.5 while
  // deep starts at 4.5.
  return {{"v", 1},
          {"colors",
           {{"shallow", "#a8e8d8"},
            {"turq", "#1cc6c2"},
            {"blue", "#167dc9"},
            {"deep", "#0c418c"},
            {"sky", "#a2d4f5"}}},
          {"depth", {{"turq", {0.05, 1.5}}, {"blue", {1.2, 5.5}}, {"deep", {4.5, 14.0}}}},
          {"foam", 1.1},
          {"ripple", 1.0},
          {"caustics", 1.2},
          {"swash", {{"spread", 1.2}, {"periodS", 7.5}, {"m", 0.1}}},
          {"waves",
           {{{"dir", {0.8, 0.6}}, {"lambda", 13.5}, {"a", 0.05}, {"q", 2.2}, {"p", 0.0}},
            {{"dir", {-0.3, 0.95}}, {"lambda", 9.0}, {"a", 0.04}, {"q", 2.2}, {"p", 1.7}},
            {{"dir", {0.6, -0.8}}, {"lambda", 7.0}, {"a", 0.025}, {"q", 2.0}, {"p", 3.1}},
            {{"dir", {-0.96, 0.28}}, {"lambda", 5.5}, {"a", 0.015}, {"q", 2.0}, {"p", 4.4}}}}};
}

// ---- sand materials ----

constexpr float TILE_M = 3.0f;

struct SandLook {
  Rgba base;        // albedo, sRGB
  float ripple_m;   // ripple height
  float grain_m;    // grain height
  float rough;      // roughness
  float rough_var;  // its spread
};

// The orm map holds occlusion in red, roughness in green and a constant 0 in blue. The rough map
// repeats the same roughness as plain grey.
struct SandMaps {
  Pixels albedo, normal, orm, rough;
};

// Fills colour, occlusion, roughness and a height field in one pass over the pixels, then derives
// the normals from the heights. All the noise is sampled with its period equal to its scale, so
// the texture repeats without a seam.
SandMaps make_sand(const SandLook& look, std::uint32_t seed, int size) {
  SandMaps maps{Pixels(size, size), Pixels(), Pixels(size, size), Pixels(size, size)};
  std::vector<float> height(static_cast<std::size_t>(size) * size);
  // Each row writes just its own pixels and heights, so the rows can run in parallel without a
  // lock.
  parallel_for(size, [&](int y) {
    for (int x = 0; x < size; ++x) {
      const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      // Wind ripples: whole cycles across the tile in both axes, bent by slow noise.
      const float warp = tile_fbm(u * 4, v * 4, 4, 3, seed + 1);
      // The factors 9 and 3 must stay whole: across the tile the phase then grows by full turns
      // and the sine meets itself at the border. Over 3 m they put the crests about 0.32 m apart.
      const float phase = 2 * std::numbers::pi_v<float> * (9 * u + 3 * v) + 2.2f * warp;
      const float ripple = std::sin(phase) + 0.3f * std::sin(2 * phase + 0.6f);
      // The same wave brought into 0 to 1, for shading: 1 on a crest, 0 in a trough.
      const float ridge = 0.5f + 0.5f * std::sin(phase);
      const float bumps = tile_fbm(u * 8, v * 8, 8, 4, seed + 2);
      // Grains: about 5 mm cells.
      const float d = tile_cells(u * 600, v * 600, 600, seed + 3);
      // Falls from 1 at a grain's centre to 0 at a distance of 0.625 cells, so there is flat
      // ground between grains. The height uses the square, which narrows the bump.
      const float grain = std::max(0.0f, 1 - d * 1.6f);
      height[static_cast<std::size_t>(y) * size + x] =
          look.ripple_m * ripple + 0.004f * bumps + look.grain_m * grain * grain;

      // Colour: slow patches, darker mineral grains in the troughs, scattered dark and pale grains.
      const std::uint32_t cell = static_cast<std::uint32_t>(std::floor(u * 600)) * 92821u +
                                 static_cast<std::uint32_t>(std::floor(v * 600)) * 68917u + seed;
      // A repeatable draw from 0 to 1 for each square of the 600 by 600 grid, taken from the
      // middle bits of an unsigned product whose wrap-around is intended. Pixels in one square
      // share the value.
      const float pick = static_cast<float>((cell * 2654435761u) >> 8 & 0xffff) / 65535.0f;
      const float patch = tile_fbm(u * 6, v * 6, 6, 3, seed + 4);
      // With no patch effect, a full grain on a crest gives 1.07 and bare ground in a trough 0.93.
      float k = 1 + 0.07f * patch + 0.06f * (ridge - 0.5f) + 0.08f * (grain - 0.5f);
      Rgba c{look.base.r * k, look.base.g * k, look.base.b * k, 1};
      // Only the core of a grain, within about 0.41 cells of its centre, is recoloured. Roughly a
      // tenth of the squares turn dark and 7 in 100 turn pale, about halfway to white: a red of
      // 0.54 becomes 0.77.
      if (grain > 0.35f && pick < 0.10f)
        c = {c.r * 0.55f, c.g * 0.52f, c.b * 0.5f, 1};
      else if (grain > 0.35f && pick > 0.93f)
        c = {0.5f + 0.5f * c.r, 0.5f + 0.5f * c.g, 0.5f + 0.48f * c.b, 1};
      maps.albedo.set(x, y, c);
      // Ranges from 0.82 in a bare trough to 1.0 on a grain at a crest.
      const float ao = 0.82f + 0.12f * ridge + 0.06f * grain;
      const float rough =
          std::clamp(look.rough + look.rough_var * (0.6f * bumps + 0.8f * (grain - 0.5f)), 0.05f, 1.0f);
      maps.orm.set(x, y, {ao, rough, 0, 1});
      maps.rough.set(x, y, {rough, rough, rough, 1});
    }
  });
  // Has to wait for the whole loop, since a slope needs the heights of neighbouring rows. TILE_M
  // relates the heights in metres to the width of a pixel.
  maps.normal = normal_map(height, size, size, TILE_M);
  return maps;
}

// Makes the maps once at the largest size and writes each size as WebP. site_paths may be null;
// otherwise it must have room for four entries, which receive the web paths of the smallest maps.
void make_material(Output& out, std::string_view id, std::string_view name, const SandLook& look, Json meta,
                   std::string* site_paths) {
  const int top = TEXTURE_SIZES.back().px;
  SandMaps maps = make_sand(look, out.seed_of(id), top);
  Asset asset;
  asset.contract = "mat-1";
  asset.meta = std::move(meta);
  // Largest first; each smaller size is the one above halved.
  for (int s = static_cast<int>(TEXTURE_SIZES.size()) - 1; s >= 0; --s) {
    const auto& size = TEXTURE_SIZES[s];
    // The maps are halved in place, so the sizes must be visited from largest to smallest, and
    // TEXTURE_SIZES must ascend with each size double the one before it.
    if (size.px != top) {
      maps.albedo = halve(maps.albedo);
      maps.normal = halve(maps.normal, true);
      maps.orm = halve(maps.orm);
      maps.rough = halve(maps.rough);
    }
    struct Map {
      std::string_view role;
      const Pixels& px;
      float quality;
    };
    // The order here is the index into site_paths: albedo 0, normal 1, orm 2, rough 3.
    // generate_island reads the paths by these numbers.
    std::vector<Map> list = {{"albedo", maps.albedo, 82}, {"normal", maps.normal, 90}, {"orm", maps.orm, 80}};
    // A plain roughness map at the smallest size, for the island style's site textures.
    if (size.px == TEXTURE_SIZES.front().px) list.push_back({"rough", maps.rough, 80});
    for (int m = 0; m < static_cast<int>(list.size()); ++m) {
      const std::string bytes = encode_webp(list[m].px, list[m].quality);
      // Leaving here means the asset is not registered, so no entry with some of its maps missing
      // appears.
      if (bytes.empty()) return out.fail(fmt::format("{}: WebP encoding failed", id));
      asset.files[fmt::format("{}{}", list[m].role, size.suffix)] =
          out.file(fmt::format("material/{}-{}-{}.webp", name, list[m].role, size.px), bytes);
      // The path is named by the hash of the encoded bytes, so it changes whenever the texture
      // does.
      if (site_paths && size.px == TEXTURE_SIZES.front().px)
        site_paths[m] = "/cdn/f/" + qv::io::sha256_hex(bytes) + ".webp";
    }
  }
  out.asset(std::string(id), std::move(asset));
}

// ---- sounds ----

Sound make_sound(std::string_view id, double length, Rng& rng) {
  // Used by the named branches below; the underwater one builds a longer buffer of its own and
  // returns that.
  Sound s(length);
  if (id == "sfx/step-sand" || id == "sfx/step-wetsand") {
    const bool wet = id == "sfx/step-wetsand";
    // The second burst follows 50 to 80 ms after the start, so a step sounds as two contacts and
    // not as one hit.
    const double toe = 0.05 + rng.uniform(0, 0.03);
    add_noise_burst(s, rng, 0.004, 0.006, wet ? 0.05 : 0.035, wet ? 420 : 950, wet ? 260 : 520,
                    wet ? 2.0 : 0.9, 1.0);
    add_noise_burst(s, rng, toe, 0.008, wet ? 0.06 : 0.045, wet ? 380 : 800, wet ? 220 : 450, wet ? 2.0 : 0.9,
                    0.7);
    // The crunch of grains (dry) or the suck of water (wet).
    const int grains = wet ? 3 : 14;
    for (int g = 0; g < grains; ++g) {
      const double at = rng.uniform(0.0, length * 0.55);
      if (wet) {
        add_bubble(s, toe + 0.02 + at * 0.3, rng.uniform(500, 800), 1.6, 0.02, 0.12);
      } else {
        add_noise_burst(s, rng, at, 0.001, 0.006, rng.uniform(2500, 5000), 6000, 1.2,
                        rng.uniform(0.15, 0.35));
      }
    }
    finish(s, 0.8, 0.03);
  } else if (id == "sfx/land-sand" || id == "sfx/land-wetsand") {
    const bool wet = id == "sfx/land-wetsand";
    add_noise_burst(s, rng, 0.003, 0.005, 0.09, wet ? 160 : 220, 80, 1.1, 1.4);
    add_noise_burst(s, rng, 0.01, 0.01, wet ? 0.1 : 0.07, wet ? 500 : 1100, wet ? 250 : 500, 0.9, 0.6);
    for (int g = 0; g < (wet ? 4 : 22); ++g) {
      const double at = 0.02 + rng.uniform(0.0, length * 0.5);
      if (wet) {
        add_bubble(s, at, rng.uniform(350, 700), 1.8, 0.03, 0.15);
      } else {
        add_noise_burst(s, rng, at, 0.001, 0.007, rng.uniform(2200, 5200), 6500, 1.2, rng.uniform(0.1, 0.3));
      }
    }
    finish(s, 0.85, 0.05);
  } else if (id.starts_with("sfx/splash-")) {
    // The last character of the id is the size. It must be at least 1, as the frequencies below
    // are divided by it or by its root: from size 1 to 4 the first burst's go from 2200 and 600
    // down to 1100 and 150.
    const int size = id.back() - '0';  // 1 to 4: the larger, the lower, longer and more bubbly
    const double body = 0.05 + 0.05 * size;
    add_noise_burst(s, rng, 0.002, 0.004 + 0.004 * size, body, 2200.0 / std::sqrt(size), 600.0 / size, 0.8,
                    1.0);
    add_noise_burst(s, rng, 0.02, 0.01, body * 1.6, 5200, 2600, 0.6, 0.35);
    if (size >= 3) add_noise_burst(s, rng, 0.0, 0.01, 0.12 * size, 120, 60, 1.0, 0.8);
    // Gives 10, 16, 22 and 28 bubbles for sizes 1 to 4.
    const int bubbles = 4 + 6 * size;
    for (int b = 0; b < bubbles; ++b) {
      const double at = rng.uniform(0.03, length * 0.7);
      add_bubble(s, at, rng.uniform(300, 1400) / std::sqrt(size), rng.uniform(1.3, 2.2),
                 rng.uniform(0.015, 0.04), rng.uniform(0.05, 0.18));
    }
    finish(s, 0.85, 0.08 + 0.04 * size);
  } else {
    // Under water: a low, slowly breathing rumble with distant bubbles, cut to loop without a click.
    const double blend = 0.5;
    // The extra half second is the material make_loop uses to blend the end into the beginning.
    Sound raw(length + blend);
    Svf low(260, 0.7), lower(90, 0.8);
    for (int i = 0; i < raw.size(); ++i) {
      const double t = static_cast<double>(i) / SOUND_RATE_HZ;
      // One noise sample feeds both filters, so the two bands come from the same source.
      const double n = rng.uniform(-1, 1);
      low.step(n);
      lower.step(n);
      // The period is half the length, so two whole swells fit and the level at the seam matches
      // the start. The factor moves between 0.5 and 1.
      const double swell = 0.75 + 0.25 * std::sin(2 * std::numbers::pi * t / (length / 2));
      raw.samples[i] = static_cast<float>((0.6 * low.low + 1.4 * lower.low) * swell);
    }
    for (int b = 0; b < static_cast<int>(length * 5); ++b)
      add_bubble(raw, rng.uniform(0.0, length), rng.uniform(180, 600), 1.5, rng.uniform(0.02, 0.05),
                 rng.uniform(0.02, 0.06));
    make_loop(raw, blend);
    finish(raw, 0.6, 0);
    return raw;
  }
  return s;
}

// Flattens sounds and variants into one job list, encodes the jobs in parallel, then registers the
// assets in a plain loop once all paths are known.
void make_sounds(Output& out) {
  const auto specs = sounds();
  struct Job {
    std::size_t spec;
    std::size_t variant;
  };
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    for (std::size_t v = 0; v < specs[i].lengths.size(); ++v)
      jobs.push_back({i, v});
  }
  std::vector<std::string> paths(jobs.size());
  parallel_for(static_cast<int>(jobs.size()), [&](int j) {
    const SoundSpec& spec = specs[jobs[j].spec];
    // Each variant has a generator seeded from its own id and number, so its sound does not depend
    // on which worker runs first, and other variants can be added without changing it.
    Rng rng(out.seed_of(fmt::format("{}#{}", spec.id, jobs[j].variant)));
    auto mp3 = encode(make_sound(spec.id, spec.lengths[jobs[j].variant], rng));
    if (!mp3) return out.fail(fmt::format("{}: {}", spec.id, mp3.error().message));
    paths[j] = out.file(fmt::format("{}-{}.mp3", spec.id, jobs[j].variant + 1), *mp3);
  });
  // j runs on across sounds in the order in which jobs was filled: step-sand takes paths 0 to 5
  // and step-wetsand starts at 6. Both loops must keep the same order.
  for (std::size_t i = 0, j = 0; i < specs.size(); ++i) {
    Asset asset;
    asset.contract = "sfx-1";
    Json lengths = Json::array();
    for (std::size_t v = 0; v < specs[i].lengths.size(); ++v, ++j) {
      asset.files[fmt::format("v{}", v + 1)] = paths[j];
      lengths.push_back(specs[i].lengths[v]);
    }
    asset.meta = {{"lengthS", std::move(lengths)}};
    out.asset(std::string(specs[i].id), std::move(asset));
  }
}

}  // namespace

// Writes terrain, sea, sands, sounds and the pack's style. Workers call into out at the same time
// during the sand and sound steps, so its file, asset and fail must allow concurrent calls.
qv::Result<void> generate_island(Output& out) {
  make_terrain(out);

  const Json sea = sea_description();
  Asset sea_asset;
  sea_asset.contract = "sea-1";
  sea_asset.files["main"] = out.file("sea/start.json", qv::io::dump_json(sea, 1) + "\n");
  out.asset(std::string(SEA_ID), std::move(sea_asset));

  const SandLook dry{{0.84f, 0.73f, 0.54f, 1}, 0.006f, 0.0012f, 0.9f, 0.08f};
  const SandLook wet{{0.58f, 0.47f, 0.34f, 1}, 0.003f, 0.0006f, 0.42f, 0.12f};
  // Filled by the dry sand alone; the wet one passes null. The style can be built only after
  // parallel_for has returned, and it uses entries 0, 1 and 3, leaving out the orm path.
  std::string site[4];
  parallel_for(2, [&](int i) {
    if (i == 0) {
      make_material(out, SAND_ID, "start-sand", dry,
                    {{"tileM", TILE_M}, {"tint", {1.0, 1.0, 1.0}}, {"darken", 0.62}}, site);
    } else {
      make_material(out, WETSAND_ID, "start-wetsand", wet, {{"tileM", TILE_M}, {"tint", {0.92, 0.92, 0.92}}},
                    nullptr);
    }
  });

  make_sounds(out);

  // The island pack's style: the same sea, and sands that fall back to the smallest dry textures on the web
  // origin (the content host's tree is served under /cdn/ there) or, without them, to flat colours.
  const Json style = {
      {"sea", sea},
      {"sand",
       {{"tileM", TILE_M},
        {"tint", {1.0, 1.0, 1.0}},
        {"flat", {214, 186, 138}},
        {"files", {{"albedo", site[0]}, {"normal", site[1]}, {"rough", site[3]}}}}},
      {"wetsand", {{"tileM", TILE_M}, {"tint", {0.62, 0.62, 0.62}}, {"flat", {150, 122, 88}}}}};
  out.pack_file("worlds/start/data/start-style.json", qv::io::dump_json(style, 1) + "\n");
  return {};
}

}  // namespace qavrin::studio

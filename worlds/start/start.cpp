/*
 * Builds the island in one coroutine, boot(), which runs its loaders one after another and passes
 * their results to a World. Each loader tries the live client first, checks what came back and
 * falls through to the pack's files or to constants, so a failed piece changes the result instead
 * of stopping the sequence. The static rule functions hold those checks and touch no member state.
 * The client and the world are kept as weak handles, which are read again after a co_await because
 * either may be gone by then. The tag comes last, since it reports what every loader ended up
 * using.
 */
#include "worlds/start/start.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/script_registry.h"
#include "engine/io/app_files.h"
#include "engine/io/json_util.h"
#include "engine/render/srgb.h"
#include "engine/render/texture_file.h"
#include "engine/ui/canvas_layer.h"
#include "kit/live.h"
#include "kit/sea_params.h"
#include "kit/ui.h"
#include "shell/config.h"

namespace qavrin {
namespace {

constexpr float PI = 3.14159265358979f;

// The steady clock does not jump when the system time is set, but its value means something only
// as a difference, as in ms_since().
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives nullopt for a non-object, a missing key, a non-number such as "3", and an infinite or NaN
// value, so callers need only their own range test.
std::optional<double> finite_number(const qv::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Three finite numbers in [lo, hi].
std::optional<glm::vec3> triple(const qv::Json& object, std::string_view key, float lo, float hi) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->size() != 3) return std::nullopt;
  glm::vec3 out;
  for (int i = 0; i < 3; ++i) {
    const qv::Json& c = (*it)[i];
    if (!c.is_number()) return std::nullopt;
    const double v = c.get<double>();
    // One bad component rejects the whole triple, so a caller never mixes file values with
    // fallback ones. The range is tested in double, before the narrowing to float can round a
    // value onto the limit.
    if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    out[i] = static_cast<float>(v);
  }
  return out;
}

// Channels come in as 0 to 255 sRGB and leave as 0 to 1 linear: 255 gives 1.0 and 128 gives about
// 0.216.
glm::vec3 linear_of_srgb255(glm::vec3 c) {
  return {qv::render::srgb_to_linear(c.r / 255.0f), qv::render::srgb_to_linear(c.g / 255.0f),
          qv::render::srgb_to_linear(c.b / 255.0f)};
}

// The extension of a URL or path, lower case, without any query.
std::string extension_of(std::string_view url) {
  // The query goes first, so that a dot or slash inside it is not mistaken for the path's:
  // "/a/b.webp?v=1.2" gives "webp".
  const std::size_t query = url.find_first_of("?#");
  if (query != std::string_view::npos) url = url.substr(0, query);
  const std::size_t slash = url.rfind('/');
  const std::size_t dot = url.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/sand" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(url.substr(dot + 1));
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A texture from a file's bytes, by the extension of where it came from; none for any other extension,
// empty bytes or a picture that does not decode. Mipmaps are made on upload where the file has none.
std::shared_ptr<qv::render::Texture> decode_texture(std::string_view url, std::string_view bytes) {
  static constexpr std::string_view KNOWN[] = {"ktx2", "ktx", "webp", "png", "jpg"};
  const std::string ext = extension_of(url);
  // The extension only decides whether decoding is tried; the decoder is given the bytes alone.
  // The list is exact, so "jpeg" is refused while "jpg" passes.
  if (bytes.empty() || std::find(std::begin(KNOWN), std::end(KNOWN), ext) == std::end(KNOWN)) return nullptr;
  auto image = qv::render::decode_texture_image(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
  return qv::render::Texture::create(std::move(*image), {.filter = qv::render::TextureFilter::Trilinear,
                                                         .wrap = qv::render::TextureWrap::Repeat});
}

const Start::StyleSand& builtin_sand(std::string_view key) {
  // The three empty strings keep files indexable from 0 to 2 even when the style names no
  // textures.
  static const Start::StyleSand dry{3.0f, glm::vec3(1.0f), linear_of_srgb255({214, 186, 138}), {"", "", ""}};
  static const Start::StyleSand wet{3.0f, glm::vec3(0.62f), linear_of_srgb255({150, 122, 88}), {"", "", ""}};
  return key == "wetsand" ? wet : dry;
}

}  // namespace

const std::vector<std::string>& Start::REVIEW_IDS() {
  static const std::vector<std::string> ids = {std::string(TERRAIN_ID), std::string(SAND_ID),
                                               std::string(WETSAND_ID), std::string(SEA_ID)};
  return ids;
}

const std::vector<std::string>& Start::SFX_IDS() {
  static const std::vector<std::string> ids = {"sfx/step-sand",    "sfx/step-wetsand", "sfx/land-sand",
                                               "sfx/land-wetsand", "sfx/splash-1",     "sfx/splash-2",
                                               "sfx/splash-3",     "sfx/splash-4",     "sfx/underwater"};
  return ids;
}

Start::Start() : qv::Node("Start") {
  // The node tree owns the meter and _meter only observes it, which is why meter() has to handle a
  // null handle.
  auto* meter = add_child(std::make_unique<Meter>());
  meter->set_visible(false);
  _meter = qv::Weak<Meter>(meter);
}

std::optional<MeterFigures> Start::meter() const {
  const Meter* m = _meter.get();
  if (!m) return std::nullopt;
  return MeterFigures{m->avg_fps(), m->med_ms(), m->tris_k(), m->calls(), m->spikes()};
}

Start::~Start() = default;

int64_t Start::ms_since(int64_t start_ms) const {
  return now_ms() - start_ms;
}

// ---- rules

std::optional<std::string> Start::over_budget(const Qtrn& field) {
  // The size test is written as a negated <= so that a NaN size is refused too. With the
  // tolerance, the largest side that passes is 128.5 m.
  if (field.n() > START_N || !(field.size_m() <= START_SIZE_M + SIZE_TOLERANCE_M))
    return fmt::format("מפה גדולה מהתקציב (n={}, {} מ')", field.n(), field.size_m());
  return std::nullopt;
}

float Start::edge_of(const qv::Json& layout, float side_m) {
  // Both limits are strict: on a 128 m side an edge must lie between 20 and 64. A side of 40 m or
  // less leaves no room for a layout edge, so the default below applies.
  if (auto edge = finite_number(layout, "edge"); edge && *edge > 20.0 && *edge < side_m / 2.0)
    return static_cast<float>(*edge);
  // A 128 m side gives min(56, 56.32) = 56, and a 100 m side gives 44.
  return std::min(START_EDGE_M, 0.44f * side_m);
}

WorldDef::Spawn Start::spawn_of(const Qtrn& field, const qv::Json& layout_spawn, float edge) {
  const float sea = field.sea();
  // A point fits when it is strictly inside the circle of radius edge and its ground is from
  // lowest to 3 m above the sea. NaN heights fail the comparisons and so do not fit.
  auto fit = [&](float x, float z, float lowest) {
    if (std::sqrt(x * x + z * z) >= edge) return false;
    const float above = field.height_at(x, z) - sea;
    return above >= lowest && above <= 3.0f;
  };
  const auto x = finite_number(layout_spawn, "x"), z = finite_number(layout_spawn, "z");
  // The bound comes before the casts because converting a double outside float's range is
  // undefined.
  if (x && z && std::abs(*x) < 1e6 && std::abs(*z) < 1e6) {
    const float px = static_cast<float>(*x), pz = static_cast<float>(*z);
    if (fit(px, pz, 0.2f)) {
      // Without a usable heading the angle follows from the position; a point at x < 0, z = 0 gets
      // -PI/2, the same as the walk below returns.
      float heading = std::atan2(px, pz);
      // The remainder folds the angle into -PI to PI, so a heading of 7.0 becomes about 0.717.
      if (auto h = finite_number(layout_spawn, "heading"); h && std::abs(*h) <= 100.0)
        heading = std::remainder(static_cast<float>(*h), 2.0f * PI);
      return {px, pz, heading};
    }
  }
  // From the edge, but never from farther out than MAX_SEARCH_M: a pack's island of any size costs at most a
  // few thousand steps.
  for (float px = -std::min(edge, MAX_SEARCH_M); px < 0.0f; px += 0.25f) {
    // The walk asks for 0.4 m above the sea where a layout's point needs 0.2. Its first step, at
    // -edge, fails the strict circle test, so with edge 56 the first possible spawn is x = -55.75.
    if (fit(px, 0.0f, 0.4f)) return {px, 0.0f, -PI / 2};
  }
  return {0.0f, 0.0f, 0.0f};
}

// Callers can use find() on the result without a type check, because empty, oversized, malformed
// and non-object input all end as an empty object. The size is tested before any parsing work.
qv::Json Start::read_object(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > MAX_JSON_BYTES) return qv::Json::object();
  auto parsed = qv::io::parse_json(bytes, {.max_bytes = MAX_JSON_BYTES, .max_depth = 16});
  return parsed && parsed->is_object() ? std::move(*parsed) : qv::Json::object();
}

// Starts from the built-in sand and replaces values one by one, so a bad tint costs only the tint
// and leaves a good tile in place.
Start::StyleSand Start::style_sand(const qv::Json& style, std::string_view key) {
  StyleSand out = builtin_sand(key);
  auto it = style.is_object() ? style.find(key) : style.end();
  if (!style.is_object() || it == style.end() || !it->is_object()) return out;
  const qv::Json& sand = *it;
  if (auto tile = finite_number(sand, "tileM"); tile && *tile >= MIN_TILE_M && *tile <= MAX_TILE_M)
    out.tile = static_cast<float>(*tile);
  if (auto tint = triple(sand, "tint", 0.0f, MAX_TINT)) out.tint = *tint;
  if (auto flat = triple(sand, "flat", 0.0f, 255.0f)) out.flat_linear = linear_of_srgb255(*flat);
  auto files = sand.find("files");
  if (files != sand.end() && files->is_object()) {
    // The order is a contract with load_materials(), which reads files[0], files[1] and files[2]
    // as albedo, normal and roughness.
    const char* roles[] = {"albedo", "normal", "rough"};
    for (int i = 0; i < 3; ++i) {
      auto f = files->find(roles[i]);
      if (f != files->end() && f->is_string() && is_site_path(f->get_ref<const std::string&>()))
        out.files[i] = f->get<std::string>();
    }
  }
  return out;
}

std::optional<float> Start::meta_number(const qv::Json& meta, std::string_view key, float lo, float hi) {
  auto v = finite_number(meta, key);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<float>(*v);
}

std::optional<glm::vec3> Start::meta_tint(const qv::Json& meta) {
  return triple(meta, "tint", 0.0f, MAX_TINT);
}

// The path is appended unescaped to Config::BASE, so it has to be a plain path. A second leading
// slash is refused because "//name" reads as a host in a URL, and the character list leaves out
// '%', '?', ':' and '@'.
bool Start::is_site_path(std::string_view path) {
  if (path.size() < 2 || path.size() > 512 || path[0] != '/' || path[1] == '/') return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Start::Tag Start::make_tag(const std::vector<TagRow>& rows, const Live* live, const std::string& why) {
  Tag tag;
  // Starts true only with an available client; a single row that is unused or has no valid release
  // number then clears it for the whole tag.
  bool all_live = live && live->available();
  bool review = false;
  std::vector<std::string> texts;
  for (const TagRow& row : rows) {
    const qv::Json info = live ? live->release_info(row.id) : qv::Json::object();
    std::optional<int64_t> q;
    // Only whole numbers from 0 to 1e9 count as a release, so -1 or 3.5 leaves q empty. The range
    // is tested before the cast, which would be undefined for a huge value.
    if (auto n = finite_number(info, "q"); n && *n >= 0 && *n <= 1e9 && std::floor(*n) == *n)
      q = static_cast<int64_t>(*n);
    if (row.used && q) {
      // q is set only when info is an object, so find() is valid here.
      auto r = info.find("review");
      const bool in_review = r != info.end() && r->is_boolean() && r->get<bool>();
      review = review || in_review;
      texts.push_back(fmt::format("{} {}{}", row.word, *q, in_review ? TAG_REVIEW : ""));
    } else {
      texts.push_back(fmt::format("{} זמני", row.word));
      all_live = false;
    }
  }
  int64_t n = -1;
  if (live && live->available()) {
    if (auto v = finite_number(live->manifest(), "n"); v && *v >= 0 && *v <= 1e12 && std::floor(*v) == *v)
      n = static_cast<int64_t>(*v);
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    tag.detail += (i ? " · " : "") + texts[i];
  if (n >= 0) tag.detail += fmt::format(" · מניפסט {}", n);
  if (!why.empty()) tag.detail += " · " + why;
  tag.all_live = all_live;
  // The short text is all or nothing, while the detail stays per row: with only the sea unused,
  // the text shows the temporary mark and the detail still lists the other three release numbers.
  tag.text = all_live ? fmt::format("גרסה {}{}", n, review ? " · בבדיקה" : "") : "\u26A0\uFE0F זמני";
  return tag;
}

// ---- boot

qv::Task<qv::Node*> Start::boot(Live* given) {
  // A repeated call does not load again; it returns the world as it stands, which is null until
  // the build step below creates it.
  if (_booted) co_return _world.get();
  _booted = true;
  _state = "loading";
  const int64_t start = now_ms();
  Live* live = given;
  // A client made here is a child of this node and lives with it; one passed in stays with its
  // owner. Either way later code reaches it only through _live.
  if (!live) live = add_child(std::make_unique<Live>());
  _live = qv::Weak<Live>(live);
  live->set_review_ids(REVIEW_IDS());

  int64_t step = now_ms();
  co_await live->ensure();
  if (Live* l = _live.get()) {
    // A named string, not a literal inside the co_await expression, as in studio_set().
    const std::string part = "terrain";
    co_await l->ensure_part(part);
  }
  _timings["manifest_ms"] = ms_since(step);

  step = now_ms();
  Map map = co_await load_map();
  _timings["map_ms"] = ms_since(step);

  step = now_ms();
  // Both loaders below take the style by reference and suspend while using it, so it has to stay a
  // local of this coroutine until they finish.
  const qv::Json style = read_object(qv::io::read_app_file(STYLE_FILE).value_or(""));
  Sea sea = co_await load_sea(style);
  Materials materials = co_await load_materials(style);
  _timings["assets_ms"] = ms_since(step);

  step = now_ms();
  auto* world = add_child(std::make_unique<World>("StartWorld"));
  _world = qv::Weak<World>(world);
  WorldDef def;
  def.field = map.field;
  def.spawn = map.spawn;
  def.edge = map.edge;
  def.sand = materials.sand;
  def.wet = materials.wet;
  def.sea_look = sea.look;
  def.sea_waves = sea.waves;
  def.fog_density = WorldEnv::DEFAULT_FOG_DENSITY;
  def.sea_cells = SeaView::DEFAULT_CELLS;
  def.far_ocean = false;
  def.cloud = 3;
  Live* now_live = _live.get();
  def.live = qv::Weak<Live>(now_live);
  def.sfx_ids = SFX_IDS();
  // Without this handle the doll has no client to load from; it is left unset when the client is
  // unavailable or use_stub asks for the placeholder.
  if (now_live && now_live->available() && !use_stub) def.doll.live = qv::Weak<Live>(now_live);
  def.doll.look = doll_look.is_object() ? doll_look : qv::Json::object();
  // A failed build is logged and boot carries on, so the tag still goes up and the state still
  // reaches "play".
  if (auto built = world->setup(std::move(def)); !built)
    qv::log_warning("start", "האי לא נבנה: {}", built.error().message);
  _timings["build_ms"] = ms_since(step);

  step = now_ms();
  if (World* w = _world.get()) co_await w->wait_rig();
  _timings["doll_ms"] = ms_since(step);

  put_up_tag(map, sea, materials);
  _timings["total_ms"] = ms_since(start);
  // Set last, so "play" implies that the timings and the tag are complete.
  _state = "play";
  co_return _world.get();
}

// Every branch that rejects the live terrain records its reason in why, which outlives a
// successful fallback and ends up in the tag's detail.
qv::Task<Start::Map> Start::load_map() {
  Map map;
  qv::Json layout = qv::Json::object();
  Live* live = _live.get();
  const std::string data_url = live ? live->url(TERRAIN_ID, {"data"}) : std::string();
  if (data_url.empty()) {
    map.why = "לא במניפסט";
  } else {
    const std::string bytes = co_await live->fetch_file(data_url);
    if (bytes.empty()) {
      map.why = "הורדה נכשלה";
    } else if (auto field = Qtrn::from_bytes(bytes); !field) {
      map.why = field.error().message;
    } else if (auto over = over_budget(**field)) {
      map.why = *over;
    } else {
      map.field = *field;
      map.live = true;
      // The fetch above suspended, so the client is looked up again. The layout is asked for only
      // once its terrain has been accepted, which keeps the two from different sources from being
      // combined.
      live = _live.get();
      const std::string layout_url = live ? live->url(TERRAIN_ID, {"layout"}) : std::string();
      if (!layout_url.empty() && live) {
        const std::string text = co_await live->fetch_file(layout_url);
        layout = read_object(text);
      }
    }
  }
  // A live terrain without a readable layout does not come here: it keeps an empty layout and
  // takes the default edge and the spawn walk.
  if (!map.field) {
    // The pack's own island; its layout file goes with it alone.
    auto field = Qtrn::from_bytes(qv::io::read_app_file(FALLBACK_FILE).value_or(""));
    if (field) {
      map.field = *field;
    } else {
      qv::log_warning("start", "מפת הגיבוי לא נקראה: {}", field.error().message);
    }
    layout = read_object(qv::io::read_app_file(LAYOUT_FILE).value_or(""));
  }
  // With no terrain at all, the default edge and spawn are returned along with the null field.
  if (!map.field) co_return map;
  map.edge = edge_of(layout, map.field->size_m());
  auto spawn = layout.find("spawn");
  // A missing "spawn" becomes a null value, which finite_number() turns down, so spawn_of() goes
  // straight to its walk.
  map.spawn = spawn_of(*map.field, spawn != layout.end() ? *spawn : qv::Json(), map.edge);
  co_return map;
}

// Look and waves are taken together from one source, the live file or else the style's "sea". If
// neither parses as ok, look stays an empty object and waves stays null.
qv::Task<Start::Sea> Start::load_sea(const qv::Json& style) {
  Sea sea;
  Live* live = _live.get();
  const std::string url = live ? live->url(SEA_ID, {"main"}) : std::string();
  if (!url.empty()) {
    const std::string bytes = co_await live->fetch_file(url);
    qv::Json parsed = qv::Json::object();
    if (!bytes.empty() && bytes.size() <= MAX_JSON_BYTES) {
      auto p = qv::io::parse_json(bytes, {.max_bytes = MAX_JSON_BYTES, .max_depth = 16});
      if (p) parsed = std::move(*p);
    }
    qv::Json result = SeaParams::parse(parsed);
    if (result.value("ok", false)) {
      sea.look = result["look"];
      sea.waves = result["waves"];
      sea.live = true;
      co_return sea;
    }
  }
  auto it = style.find("sea");
  qv::Json result = SeaParams::parse(it != style.end() ? *it : qv::Json());
  if (result.value("ok", false)) {
    sea.look = result["look"];
    sea.waves = result["waves"];
  }
  co_return sea;
}

qv::Task<std::shared_ptr<qv::render::Texture>> Start::studio_texture(std::string_view id,
                                                                     std::string_view kind) {
  Live* live = _live.get();
  if (!live) co_return nullptr;
  const std::string k(kind);
  // For "albedo" the keys are "albedo:512", "albedo:1k", "albedo:2k" and plain "albedo".
  const std::string url = live->url(id, {k + ":512", k + ":1k", k + ":2k", k});
  if (url.empty()) co_return nullptr;
  const std::string bytes = co_await live->fetch_file(url);
  co_return decode_texture(url, bytes);
}

// All or nothing: into is written only after albedo, normal and a roughness texture have loaded,
// so on false the caller's material is unchanged.
qv::Task<bool> Start::studio_set(std::string_view id, GroundMaterial& into) {
  // NOTE: the kinds are named values, not literals inside the co_await expressions (GCC 12).
  static constexpr std::string_view ALBEDO = "albedo", NORMAL = "normal", ORM = "orm", ROUGH = "rough";
  auto albedo = co_await studio_texture(id, ALBEDO);
  if (!albedo) co_return false;
  auto normal = co_await studio_texture(id, NORMAL);
  if (!normal) co_return false;
  // Selects the channel that holds roughness: green in a packed occlusion, roughness, metallic
  // texture, red in a separate roughness one.
  glm::vec3 sel{0.0f, 1.0f, 0.0f};
  auto rough = co_await studio_texture(id, ORM);
  if (!rough) {
    sel = {1.0f, 0.0f, 0.0f};
    rough = co_await studio_texture(id, ROUGH);
  }
  if (!rough) co_return false;
  into.albedo = std::move(albedo);
  into.normal = std::move(normal);
  into.rough = std::move(rough);
  into.rough_sel = sel;
  co_return true;
}

// The path is taken by value so that the coroutine's own frame holds it across the fetch. It is
// checked here as well as in style_sand(), so the rule holds for any caller.
qv::Task<std::shared_ptr<qv::render::Texture>> Start::site_texture(std::string path) {
  Live* live = _live.get();
  if (path.empty() || !is_site_path(path) || !live) co_return nullptr;
  const std::string url = std::string(Config::BASE) + path;
  FetchResult got = co_await live->http_get(url, SITE_TIMEOUT_S);
  if (!got.ok) co_return nullptr;
  co_return decode_texture(url, got.body);
}

// Tries the studio textures first, then the style's files, and otherwise leaves plain colours. The
// style's tile, tint and flat colour are filled in before any fetch, so each outcome has values to
// draw with.
qv::Task<Start::Materials> Start::load_materials(const qv::Json& style) {
  Materials out;
  const StyleSand dry = style_sand(style, "sand"), wet = style_sand(style, "wetsand");
  out.sand.tile = dry.tile;
  out.sand.tint = dry.tint;
  out.sand.flat = dry.flat_linear;
  out.wet.tile = wet.tile;
  // The built-in wet tint becomes 0.62 * 1.15 = 0.713.
  out.wet.tint = wet.tint * WET_BOOST;
  out.wet.flat = wet.flat_linear;

  // Works on a copy that already carries the style's flat colour, so that survives when the copy
  // replaces out.sand.
  GroundMaterial studio_dry = out.sand;
  if (co_await studio_set(SAND_ID, studio_dry)) {
    Live* live = _live.get();
    const qv::Json dry_meta = live ? live->meta(SAND_ID) : qv::Json::object();
    const qv::Json wet_meta = live ? live->meta(WETSAND_ID) : qv::Json::object();
    out.source = MaterialSource::Studio;
    out.sand = studio_dry;
    out.sand.tile = meta_number(dry_meta, "tileM", MIN_TILE_M, MAX_TILE_M).value_or(*out.sand.tile);
    // Unlike the tile, a missing tint falls back to white and not to the style's tint.
    out.sand.tint = meta_tint(dry_meta).value_or(glm::vec3(1.0f));
    GroundMaterial studio_wet = out.wet;
    if (co_await studio_set(WETSAND_ID, studio_wet)) {
      out.wet = studio_wet;
      out.wet.tint = meta_tint(wet_meta).value_or(glm::vec3(1.0f)) * WET_BOOST;
      out.wet.tile = meta_number(wet_meta, "tileM", MIN_TILE_M, MAX_TILE_M).value_or(*out.sand.tile);
    } else {
      // The wet sand's textures did not load, so it is made from the dry one. The darkening comes
      // from the wet meta, then the dry meta, then 0.62; a white dry tint with 0.62 gives 0.713
      // after the boost.
      const float d = meta_number(wet_meta, "darken", 0.05f, 1.0f)
                          .value_or(meta_number(dry_meta, "darken", 0.05f, 1.0f).value_or(DEFAULT_DARKEN));
      out.wet.tint = *out.sand.tint * d * WET_BOOST;
      out.wet.tile = out.sand.tile;
      out.wet.albedo = out.sand.albedo;
      out.wet.normal = out.sand.normal;
      out.wet.rough = out.sand.rough;
      out.wet.rough_sel = out.sand.rough_sel;
    }
    co_return out;
  }

  std::shared_ptr<qv::render::Texture> site[3];
  // Stops at the first failure, since the set is used only when complete and further fetches would
  // just lengthen the boot.
  for (int i = 0; i < 3; ++i) {
    site[i] = co_await site_texture(dry.files[i]);
    if (!site[i]) break;
  }
  if (site[0] && site[1] && site[2]) {
    out.source = MaterialSource::Site;
    // Both sands share the dry sand's textures here; they differ by the tile, tint and flat colour
    // set at the top.
    for (GroundMaterial* m : {&out.sand, &out.wet}) {
      m->albedo = site[0];
      m->normal = site[1];
      m->rough = site[2];
      m->rough_sel = glm::vec3(1.0f, 0.0f, 0.0f);
    }
  }
  co_return out;
}

void Start::put_up_tag(const Map& map, const Sea& sea, const Materials& materials) {
  // One flag serves both sand rows, but make_tag() still wants a release number for each id.
  const bool studio = materials.source == MaterialSource::Studio;
  const std::vector<TagRow> rows = {{"קרקע", TERRAIN_ID, map.live},
                                    {"חול", SAND_ID, studio},
                                    {"חול רטוב", WETSAND_ID, studio},
                                    {"ים", SEA_ID, sea.live}};
  Tag tag = make_tag(rows, _live.get(), map.why);
  _tag_text = std::move(tag.text);
  _tag_detail = std::move(tag.detail);

  auto* layer = add_child(std::make_unique<qv::ui::CanvasLayer>(TAG_LAYER, "TagLayer"));
  auto label = Ui::label(_tag_text, 22, qv::render::colors::WHITE);
  label->set_name("Tag");
  label->set_outline_size(6);
  label->set_outline_color({0.0f, 0.0f, 0.0f, 0.6f});
  label->set_h_align(qv::ui::HAlign::Left);
  label->set_position({16.0f, 12.0f});
  // The layer owns the label, so tag_label() gives null once it is gone.
  _tag_label = qv::Weak<qv::ui::Label>(layer->add_child(std::move(label)));
}

void register_start_world() {
  qv::scripts().add<Start>(std::string(Start::SCRIPT));
}

}  // namespace qavrin

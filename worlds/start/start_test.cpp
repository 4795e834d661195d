// The island entry without a network: its rules as tables, and boots against a content host in memory (an
// injected manifest answered by a mock fetch) over pack files the test mounts, good and broken.
#include "worlds/start/start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "engine/render/image.h"
#include "kit/live.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

using qv::Json;
using test_island::QtrnFile;

constexpr float PI = 3.14159265f;

// Parses through the same Qtrn::from_bytes that reads real bytes. A parse error records a
// non-fatal failure with its message and returns null, so a caller that goes on to dereference the
// field has to check it first.
std::shared_ptr<const Qtrn> field_of(const QtrnFile& file) {
  auto q = Qtrn::from_bytes(file.bytes());
  EXPECT_TRUE(q.has_value()) << (q ? "" : q.error().message);
  return q ? *q : nullptr;
}

// A field that rises along x from 3 m under the sea at x = -half to `top` m above it at x = +half.
QtrnFile ramp(uint16_t n, float size_m, float top) {
  QtrnFile f = QtrnFile::flat(n, size_m, 0);
  // The range leaves a metre of room beyond the heights written below, which run from -3 to top:
  // with top = 4 it is -4 to 5.
  f.h_min = -4;
  f.h_max = top + 1;
  // The height depends on i alone, so each row is the same slope. Dividing by n - 1 puts the last
  // sample exactly on top: for n = 65 and top = 4, i = 0 gives -3, i = 32 gives 0.5 and i = 64
  // gives 4.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      f.set_height(i, j, -3.0f + (top + 3.0f) * i / (n - 1.0f));
  return f;
}

// A 4 by 4 picture, four bytes a pixel, all of them 200. It comes back as a string because
// Island::file hashes and stores strings; a failed encode is recorded and gives an empty one.
std::string png_bytes() {
  qv::render::Image image;
  image.width = image.height = 4;
  image.pixels.assign(4 * 4 * 4, 200);
  auto png = qv::render::encode_png(image);
  EXPECT_TRUE(png.has_value());
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// The cases stand on both sides of two independent limits: 257 samples and 128.5 m still pass,
// while 258 samples on a narrow map, or 128.6 m with few enough samples, is over by itself.
TEST(StartRules, LiveTerrainBudget) {
  struct Case {
    uint16_t n;
    float size_m;
    bool over;
  };
  for (const Case& c : {Case{257, 128.5f, false}, Case{257, 128.0f, false}, Case{129, 64.0f, false},
                        Case{258, 128.0f, true}, Case{257, 128.6f, true}}) {
    auto field = field_of(QtrnFile::flat(c.n, c.size_m, 1.0f));
    ASSERT_TRUE(field);
    // An empty optional means the terrain fits; otherwise it holds the reason, which the tag's
    // detail later shows.
    auto over = Start::over_budget(*field);
    EXPECT_EQ(over.has_value(), c.over) << c.n << " " << c.size_m;
  }
  auto big = field_of(QtrnFile::flat(258, 128.0f, 1.0f));
  // A whole side prints without decimals, 128 and not 128.0; BrokenLivePiecesFallBack has the
  // fractional form, 128.6.
  EXPECT_EQ(Start::over_budget(*big).value_or(""), "מפה גדולה מהתקציב (n=258, 128 מ')");
}

// A layout's edge counts when it is a number strictly between 20 and half the side. Anything else
// gives min(56, 0.44 * side): a side of 128 gives 56.32 and so 56, a side of 100 gives 44.
TEST(StartRules, EdgeFromTheLayoutOrTheRule) {
  struct Case {
    Json layout;
    float side;
    float edge;
  };
  const Case cases[] = {
      {{{"edge", 30.0}}, 128, 30.0f}, {{{"edge", 20.0}}, 128, 56.0f},  // exactly 20 is ignored
      {{{"edge", 64.0}}, 128, 56.0f},                                  // exactly half the side is ignored
      {{{"edge", 63.9}}, 128, 63.9f}, {{{"edge", "30"}}, 128, 56.0f},  // not a number
      {{{"edge", true}}, 128, 56.0f}, {{{"edge", 1e300}}, 128, 56.0f},
      {Json::object(), 100, 44.0f},  // min(56, 0.44 side)
      {Json::array(), 128, 56.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Start::edge_of(c.layout, c.side), c.edge) << c.layout.dump();
}

// A layout point is taken whole or not at all: a coordinate that is no number, lies past the edge
// or is too low sends the spawn to the search. A missing or unusable heading is milder, as it
// alone is replaced and the point stays.
TEST(StartRules, SpawnFromTheLayoutOrTheSearch) {
  // Sea level 0; the ground crosses 0.4 m at x = -40 + 43 * 64 / 49 / ... : found by the search below.
  auto field = field_of(ramp(129, 128, 4.0f));
  // The value edge_of gives for this 128 m side when the layout has none.
  const float edge = 56.0f;
  float first = 1e9f;
  // Repeats the expected search: from the western edge inwards along z = 0 in steps of 0.25 m, to
  // the first ground 0.4 to 3 m above the sea. The slope is 7 m over 128 m, so 0.4 m is crossed
  // near x = -1.83 and the first step past it is x = -1.75.
  for (float x = -edge; x < 0; x += 0.25f) {
    const float h = field->height_at(x, 0);
    if (h >= 0.4f && h <= 3.0f) {
      first = x;
      break;
    }
  }
  // Had the loop found nothing, first would still be 1e9 and the table below would compare against
  // a meaningless point.
  ASSERT_LT(first, 0.0f);
  // Find a fit layout point at z = 10, and one only 0.1 m above the sea.
  float good_x = 0, low_x = 0;
  for (float x = -60; x < 60; x += 0.01f) {
    // Zero doubles as "not found yet" for both variables. That works because the ground is 0.5 m
    // high at x = 0, so neither crossing falls there: 0.1 m is reached near x = -7.3 and 1 m near
    // x = 9.1.
    const float h = field->height_at(x, 10);
    if (!low_x && h >= 0.1f) low_x = x;
    if (!good_x && h >= 1.0f) good_x = x;
  }
  struct Case {
    Json spawn;
    WorldDef::Spawn want;
  };
  // Headings are atan2(x, z), so 0 looks along +z and the outward direction at (9.1, 10) is about
  // 0.74. A point found by the search lies on z = 0 with x < 0, where outward is -PI / 2.
  const Case cases[] = {
      {{{"x", good_x}, {"z", 10.0}, {"heading", 0.5}}, {good_x, 10, 0.5f}},
      {{{"x", good_x}, {"z", 10.0}}, {good_x, 10, std::atan2(good_x, 10.0f)}},  // faces away from the centre
      {{{"x", good_x}, {"z", 10.0}, {"heading", "east"}}, {good_x, 10, std::atan2(good_x, 10.0f)}},
      {{{"x", low_x}, {"z", 10.0}}, {first, 0, -PI / 2}},   // 0.1 m above the sea: the search
      {{{"x", good_x}, {"z", 60.0}}, {first, 0, -PI / 2}},  // beyond the edge
      {{{"x", "1"}, {"z", 10.0}}, {first, 0, -PI / 2}},
      {{{"x", 1e300}, {"z", 1e300}}, {first, 0, -PI / 2}},
      {Json(), {first, 0, -PI / 2}},
  };
  for (const Case& c : cases) {
    const WorldDef::Spawn s = Start::spawn_of(*field, c.spawn, edge);
    EXPECT_NEAR(s.x, c.want.x, 1e-4) << c.spawn.dump();
    EXPECT_NEAR(s.z, c.want.z, 1e-4) << c.spawn.dump();
    EXPECT_NEAR(s.heading, c.want.heading, 1e-5) << c.spawn.dump();
  }
  // No point between 0.4 and 3 m above the sea on z = 0, x < 0.
  auto sunk = field_of(QtrnFile::flat(65, 64, -2.0f));
  // With no ground to stand on, the search ends at the centre with heading 0 instead of reporting
  // an error, so the caller still gets a spawn.
  const WorldDef::Spawn none = Start::spawn_of(*sunk, Json(), 28);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.z, 0.0f);
  EXPECT_EQ(none.heading, 0.0f);
}

// Whatever does not read as a JSON object becomes an empty one: no bytes, an array, a cut-off
// object, binary data. Callers can then look up keys without a separate error path, and each
// missing key takes its default.
TEST(StartRules, PackFilesAreReadAsBoundedObjects) {
  EXPECT_EQ(Start::read_object(R"({"edge": 30})"), Json({{"edge", 30}}));
  for (const std::string& bad :
       {std::string(), std::string("[1,2]"), std::string("{\"edge\":"), std::string("\x1f\x8b garbage"),
        std::string(70000, ' ') + "{}", std::string(40, '[') + std::string(40, ']')})
    EXPECT_EQ(Start::read_object(bad), Json::object()) << bad.substr(0, 20);
}

TEST(StartRules, StyleSandValuesAreCheckedOneByOne) {
  const Json good = {
      {"sand",
       {{"tileM", 2.5},
        {"tint", {1.1, 1.0, 0.9}},
        {"flat", {255, 0, 0}},
        {"files", {{"albedo", "/cdn/f/a.webp"}, {"normal", "/cdn/f/n.webp"}, {"rough", "/r.png"}}}}}};
  Start::StyleSand s = Start::style_sand(good, "sand");
  EXPECT_FLOAT_EQ(s.tile, 2.5f);
  EXPECT_EQ(s.tint, glm::vec3(1.1f, 1.0f, 0.9f));
  // The style writes colours as 0 to 255 and flat_linear holds 0 to 1 in linear light. The two
  // ends, 255 and 0, map to exactly 1 and 0 on any such curve, so the check does not depend on its
  // shape.
  EXPECT_NEAR(s.flat_linear.r, 1.0f, 1e-6);
  EXPECT_EQ(s.flat_linear.g, 0.0f);
  EXPECT_EQ(s.files, (std::vector<std::string>{"/cdn/f/a.webp", "/cdn/f/n.webp", "/r.png"}));

  // The result for an empty style serves as the reference, so the rows below hold even if the
  // built-in numbers change.
  const Start::StyleSand builtin = Start::style_sand(Json::object(), "sand");
  // Each row spoils all three fields at once, by sign, size, type or element count, and each field
  // must then fall back to its built-in value.
  const Json bad_values[] = {
      {{"tileM", -3}, {"tint", {1, 1}}, {"flat", {300, 0, 0}}},
      {{"tileM", "3"}, {"tint", {-1, 1, 1}}, {"flat", {"a", 0, 0}}},
      {{"tileM", 1e9}, {"tint", {9, 1, 1}}, {"flat", 7}},
      {{"tileM", 0.0}, {"tint", {1, 1, 1, 1}}, {"flat", {1, 2, 3, 4}}},
  };
  for (const Json& v : bad_values) {
    const Start::StyleSand b = Start::style_sand({{"sand", v}}, "sand");
    EXPECT_EQ(b.tile, builtin.tile) << v.dump();
    EXPECT_EQ(b.tint, builtin.tint) << v.dump();
    EXPECT_EQ(b.flat_linear, builtin.flat_linear) << v.dump();
  }
  // The wrong type one level up, a string for the sand or an array for the whole style, also leads
  // to the built-in values.
  EXPECT_EQ(Start::style_sand({{"sand", "sandy"}}, "sand").tile, builtin.tile);
  EXPECT_EQ(Start::style_sand(Json::array(), "wetsand").tint, glm::vec3(0.62f));

  // A site path starts with a single slash and names something below it. Two slashes would begin a
  // host name in a URL, ".." would climb out of the folder, and a line break would end the request
  // line it is put in.
  for (const char* path : {"../etc/passwd", "/a/../b.png", "//evil.example/x.png", "http://evil/x.png",
                           "/a b.png", "/a\r\nHost: x", "", "/"})
    EXPECT_FALSE(Start::is_site_path(path)) << path;
  EXPECT_TRUE(Start::is_site_path("/cdn/f/60ba.webp"));
}

TEST(StartRules, MetaValuesInRangeOnly) {
  // The caller passes the range with each lookup. A value outside it, a number written as a
  // string, a missing key or a meta that is no object all give an empty optional, which leaves the
  // caller its own default.
  const Json meta = {{"tileM", 2.0}, {"darken", 0.5}, {"tint", {1.0, 0.9, 0.8}}, {"big", 1e9}, {"s", "2"}};
  EXPECT_EQ(Start::meta_number(meta, "tileM", 0.05f, 100.0f), 2.0f);
  EXPECT_EQ(Start::meta_number(meta, "darken", 0.05f, 1.0f), 0.5f);
  EXPECT_FALSE(Start::meta_number(meta, "big", 0.05f, 100.0f));
  EXPECT_FALSE(Start::meta_number(meta, "s", 0.05f, 100.0f));
  EXPECT_FALSE(Start::meta_number(meta, "none", 0.05f, 100.0f));
  EXPECT_FALSE(Start::meta_number(Json::array(), "tileM", 0.05f, 100.0f));
  EXPECT_EQ(Start::meta_tint(meta), glm::vec3(1.0f, 0.9f, 0.8f));
  for (const Json& tint : {Json({1, 1}), Json({1, 1, 100}), Json({1, "1", 1}), Json("white")})
    EXPECT_FALSE(Start::meta_tint({{"tint", tint}})) << tint.dump();
}

// ---- the tag

Json tag_manifest(Json terrain_extra = Json::object()) {
  // Builds one release with number 3. No file stands behind the hash of 64 ones, which is enough
  // here because the tag is made from the manifest without a fetch.
  auto rel = [](const std::string& a, Json extra) {
    Json r = {
        {"a", a}, {"c", "v1"}, {"q", 3}, {"f", {{"data", {{"h", std::string(64, '1')}, {"e", "bin"}}}}}};
    // update() overwrites keys as well as adding them, so a test can mark the release with "rv" or
    // replace its "q".
    r.update(extra);
    return r;
  };
  Json m = {{"v", 1}, {"n", 12}, {"assets", Json::object()}, {"releases", Json::object()}};
  for (const char* name : {"terrain/start", "material/start-sand", "material/start-wetsand", "sea/start"}) {
    const std::string a = name;
    m["assets"][a] = {{"cur", a + "@1"}};
    // The extra keys go to the terrain alone, so a test sees one changed row beside three ordinary
    // ones.
    m["releases"][a + "@1"] = rel(a, a == "terrain/start" ? terrain_extra : Json::object());
  }
  return m;
}

// The order here is the order of the detail text. The flag tells whether the boot really used the
// live piece, which the manifest alone cannot say.
std::vector<Start::TagRow> rows(bool used) {
  return {{"קרקע", Start::TERRAIN_ID, used},
          {"חול", Start::SAND_ID, used},
          {"חול רטוב", Start::WETSAND_ID, used},
          {"ים", Start::SEA_ID, used}};
}

TEST(StartTag, ReadsTheReleasesThatWereUsed) {
  qv::SceneTree tree;
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  live->set_review_ids(Start::REVIEW_IDS());
  live->inject(tag_manifest({{"rv", 1}}));
  Start::Tag all = Start::make_tag(rows(true), live, "");
  EXPECT_TRUE(all.all_live);
  EXPECT_EQ(all.text, "גרסה 12 · בבדיקה");
  EXPECT_EQ(all.detail, "קרקע 3 (בבדיקה) · חול 3 · חול רטוב 3 · ים 3 · מניפסט 12");

  std::vector<Start::TagRow> some = rows(true);
  // The sea's release is still in the manifest; only the flag differs. One such row is enough to
  // take the version number out of the short text, while the detail keeps the manifest's number.
  some[3].used = false;
  Start::Tag partly = Start::make_tag(some, live, "");
  EXPECT_FALSE(partly.all_live);
  EXPECT_EQ(partly.text, "\u26A0\uFE0F זמני");
  EXPECT_EQ(partly.detail, "קרקע 3 (בבדיקה) · חול 3 · חול רטוב 3 · ים זמני · מניפסט 12");
}

TEST(StartTag, WithoutAManifestEveryRowIsTemporary) {
  qv::SceneTree tree;
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  live->set_offline(true);
  Start::Tag tag = Start::make_tag(rows(false), live, "לא במניפסט");
  EXPECT_EQ(tag.text, "\u26A0\uFE0F זמני");
  EXPECT_EQ(tag.detail, "קרקע זמני · חול זמני · חול רטוב זמני · ים זמני · לא במניפסט");
  // With no client there is no release to read, so rows flagged as used still count as temporary.
  // The empty reason adds nothing after the last row.
  EXPECT_EQ(Start::make_tag(rows(true), nullptr, "").detail,
            "קרקע זמני · חול זמני · חול רטוב זמני · ים זמני");
}

TEST(StartTag, ReleaseNumbersAndTheManifestNumberAreChecked) {
  qv::SceneTree tree;
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  // A release number of 1e15 is refused and turns its row temporary although it is flagged as
  // used. The manifest number of -5 is refused as well, so the detail ends without a manifest
  // part.
  Json m = tag_manifest({{"q", 1e15}});
  m["n"] = -5;
  live->inject(m);
  Start::Tag tag = Start::make_tag(rows(true), live, "");
  EXPECT_FALSE(tag.all_live);
  EXPECT_EQ(tag.detail, "קרקע זמני · חול 3 · חול רטוב 3 · ים 3");
}

// ---- boots

// A content host in memory and the pack's files, both filled by the test before boot.
struct Island {
  // The defaults are all usable, and a test spoils or adds what it needs before calling boot(),
  // which is when the style, the layout and the terrain are written into the pack.
  Island() {
    pack = std::make_shared<qv::io::MemorySource>();
    style = {{"sea", {{"v", 1}, {"foam", 1.0}}},
             {"sand", {{"tileM", 3.0}, {"tint", {1, 1, 1}}, {"flat", {214, 186, 138}}}},
             {"wetsand", {{"tileM", 3.0}, {"tint", {0.62, 0.62, 0.62}}, {"flat", {150, 122, 88}}}}};
    fallback = ramp(65, 64, 4.0f);
    // Both values pass the rules for the 64 m ramp: 25 lies between 20 and half the side, 32, and
    // the ground at x = 5 is about 1.05 m above the sea. A test that finds 25 or 5 in the world
    // knows the pack's layout was used.
    layout = {{"edge", 25.0}, {"spawn", {{"x", 5.0}, {"z", 0.0}, {"heading", 1.0}}}};
  }
  // The mount outlives this object unless it is removed by name, and the next test's island would
  // then find these files too.
  ~Island() { qv::io::app_files().unmount("start-test"); }

  // Files are stored under the SHA-256 of their bytes, as the manifest refers to them, so equal
  // bytes share one entry. The returned object is the manifest's reference to the file.
  Json file(const std::string& bytes, const std::string& ext) {
    const std::string hash = Live::sha256_hex(bytes);
    files[hash] = bytes;
    return {{"h", hash}, {"e", ext}};
  }
  // The asset's "cur" names its release, here always the asset with "@1", so a second call for the
  // same asset replaces the first. Number 4 is what the tag's detail shows for each of these
  // pieces.
  void release(const std::string& asset, Json f, Json meta = Json::object()) {
    manifest["assets"][asset] = {{"cur", asset + "@1"}};
    Json rel = {{"a", asset}, {"c", "v1"}, {"q", 4}, {"f", std::move(f)}};
    if (!meta.empty()) rel["m"] = std::move(meta);
    manifest["releases"][asset + "@1"] = std::move(rel);
  }
  void live_terrain(const std::string& bytes, const Json& live_layout) {
    Json f = {{"data", file(bytes, "qtrn")}};
    // A null layout leaves the role out of the release. Any other value is published as it is,
    // even a bare string, which lets a test serve a layout that parses but is no object.
    if (!live_layout.is_null()) f["layout"] = file(live_layout.dump(), "json");
    release("terrain/start", f);
  }
  void live_sand(const std::string& asset, bool with_rough, Json meta = Json::object()) {
    const std::string png = png_bytes();
    // Spaces after the end of a PNG do not change the picture but do change the hash, so the roles
    // point at separate files instead of one shared entry.
    Json f = {{"albedo:512", file(png, "png")}, {"normal:1k", file(png + " ", "png")}};
    if (with_rough) f["orm"] = file(png + "  ", "png");
    release(asset, f, std::move(meta));
  }

  Start* boot(bool with_manifest = true) {
    pack->add(std::string(Start::STYLE_FILE), style.dump());
    pack->add(std::string(Start::LAYOUT_FILE), layout.dump());
    pack->add(std::string(Start::FALLBACK_FILE), fallback.bytes());
    qv::io::app_files().mount(pack, "start-test");
    live = tree.root()->add_child(std::make_unique<Live>());
    if (with_manifest) {
      live->inject(manifest);
    } else {
      live->set_offline(true);
    }
    // Cuts the hash out of the address: the 64 hex digits after "/f/", without the extension. An
    // empty answer stands for a failed fetch. The manifest and this function must be in place
    // before Start::boot, which begins to ask for files.
    live->mock_fetch = [this](const std::string& url) -> std::string {
      auto f = url.find("/f/");
      if (f == std::string::npos) return "";
      auto it = files.find(url.substr(f + 3, 64));
      return it == files.end() ? "" : it->second;
    };
    start = tree.root()->add_child(std::make_unique<Start>());
    start->use_stub = true;
    qv::Task<qv::Node*> task = start->boot(live);
    // The boot advances as the tree steps, so the tree is run until the task ends, for at most 10
    // seconds. The task's result is the same world that start->world() returns.
    EXPECT_TRUE(tree.run_until([&] { return task.is_done(); }, 10.0));
    EXPECT_EQ(task.result(), start->world());
    return start;
  }

  qv::SceneTree tree;
  std::shared_ptr<qv::io::MemorySource> pack;
  Json style, layout;
  QtrnFile fallback;
  Json manifest = {{"v", 1}, {"n", 9}, {"assets", Json::object()}, {"releases", Json::object()}};
  std::map<std::string, std::string> files;
  // Borrowed pointers: the tree owns both nodes, and they are null until boot() has run.
  Live* live = nullptr;
  Start* start = nullptr;
};

TEST(StartBoot, OfflineFallsBackToThePackEverywhere) {
  Island i;
  Start* start = i.boot(false);
  Live* live = i.live;
  World* world = start->world();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->name(), "StartWorld");
  EXPECT_EQ(world->field()->n(), 65);
  EXPECT_FLOAT_EQ(world->def().edge, 25.0f);
  EXPECT_FLOAT_EQ(world->def().spawn.x, 5.0f);
  EXPECT_FLOAT_EQ(world->def().spawn.heading, 1.0f);
  EXPECT_EQ(world->def().sea_look.value("foam", 0.0), 1.0);
  EXPECT_FALSE(world->def().sand.albedo);
  // The wet sand's tint is the style's 0.62 times a fixed boost of 1.15, about 0.713.
  EXPECT_EQ(*world->def().wet.tint, glm::vec3(0.62f * 1.15f));
  EXPECT_FALSE(world->def().doll.live.get());
  EXPECT_EQ(world->def().sfx_ids, Start::SFX_IDS());
  EXPECT_EQ(start->tag_text(), "\u26A0\uFE0F זמני");
  EXPECT_EQ(start->tag_detail(), "קרקע זמני · חול זמני · חול רטוב זמני · ים זמני · לא במניפסט");
  ASSERT_NE(start->tag_label(), nullptr);
  EXPECT_EQ(start->tag_label()->text(), start->tag_text());
  EXPECT_EQ(start->state(), "play");
  for (const char* key : {"manifest_ms", "map_ms", "assets_ms", "build_ms", "doll_ms", "total_ms"})
    EXPECT_TRUE(start->timings().contains(key)) << key;
  EXPECT_EQ(live->review_ids(), Start::REVIEW_IDS());
}

TEST(StartBoot, TakesEveryLivePieceThatPasses) {
  Island i;
  // The largest map the budget lets through, with both limits met exactly.
  i.live_terrain(ramp(257, 128.5f, 4.0f).bytes(), {{"edge", 40.0}});
  i.release("sea/start", {{"main", i.file(R"({"v": 1, "foam": 0.5})", "json")}});
  i.live_sand("material/start-sand", true, {{"tileM", 2.0}, {"tint", {0.9, 0.9, 0.9}}});
  Start* start = i.boot();
  World* world = start->world();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->field()->n(), 257);
  EXPECT_FLOAT_EQ(world->def().edge, 40.0f);
  EXPECT_FLOAT_EQ(world->def().spawn.z, 0.0f);  // the live layout has no spawn: the search
  EXPECT_FLOAT_EQ(world->def().spawn.heading, -PI / 2);
  EXPECT_EQ(world->def().sea_look.value("foam", 0.0), 0.5);
  const GroundMaterial& sand = world->def().sand;
  const GroundMaterial& wet = world->def().wet;
  ASSERT_TRUE(sand.albedo && sand.normal && sand.rough);
  // The texture packs occlusion, roughness and metalness into red, green and blue, so this
  // selector picks green.
  EXPECT_EQ(*sand.rough_sel, glm::vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(*sand.tile, 2.0f);
  // No wet sand release: the dry textures, darkened by the default 0.62, times the boost.
  EXPECT_EQ(wet.albedo, sand.albedo);
  // The dry release's own tint carries over: 0.9 * 0.62 * 1.15 is about 0.642.
  EXPECT_NEAR(wet.tint->r, 0.9f * 0.62f * 1.15f, 1e-5);
  EXPECT_FLOAT_EQ(*wet.tile, 2.0f);
  EXPECT_EQ(start->tag_text(), "\u26A0\uFE0F זמני");  // the wet sand row has no release
  EXPECT_EQ(start->tag_detail(), "קרקע 4 · חול 4 · חול רטוב זמני · ים 4 · מניפסט 9");
}

TEST(StartBoot, AllLiveWithBothSands) {
  Island i;
  i.live_terrain(ramp(129, 64, 4.0f).bytes(), Json());
  i.release("sea/start", {{"main", i.file(R"({"v": 1})", "json")}});
  i.live_sand("material/start-sand", true);
  i.live_sand("material/start-wetsand", true, {{"tint", {0.5, 0.5, 0.5}}, {"tileM", 4.0}});
  Start* start = i.boot();
  EXPECT_EQ(start->tag_text(), "גרסה 9");
  const GroundMaterial& wet = start->world()->def().wet;
  // Both releases carry the same picture bytes, so different textures show that the wet sand
  // loaded its own instead of borrowing the dry ones.
  EXPECT_NE(wet.albedo, start->world()->def().sand.albedo);
  // A wet release's tint replaces the 0.62 darkening and does not multiply with it; just the boost
  // remains, giving 0.575.
  EXPECT_NEAR(wet.tint->r, 0.5f * 1.15f, 1e-5);
  EXPECT_FLOAT_EQ(*wet.tile, 4.0f);
  EXPECT_EQ(*start->world()->def().sand.tint, glm::vec3(1.0f));  // no meta tint: white, not the style's
}

// Each broken live piece moves the island to its next source, and says why in the detail only.
TEST(StartBoot, BrokenLivePiecesFallBack) {
  struct Case {
    const char* name;
    std::string terrain;  // empty: no data role
    Json live_layout;
    const char* why;
  };
  const Case cases[] = {
      {"too many samples", QtrnFile::flat(258, 128, 1).bytes(), Json(), "מפה גדולה מהתקציב (n=258, 128 מ')"},
      {"too wide", QtrnFile::flat(129, 128.6f, 1).bytes(), Json(), "מפה גדולה מהתקציב (n=129, 128.6 מ')"},
      {"not a terrain", "QTRN but not really", Json(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Island i;
    i.live_terrain(c.terrain, c.live_layout);
    // A sea description that does not pass, and a sand release without a roughness texture.
    i.release("sea/start", {{"main", i.file(R"({"v": 1, "foam": "lots"})", "json")}});
    // Albedo and normal are there and would load, but without the roughness texture the release is
    // not used at all, which is why no albedo is expected below.
    i.live_sand("material/start-sand", false, {{"tileM", -3}});
    Start* start = i.boot();
    World* world = start->world();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->field()->n(), 65) << "the pack's terrain";
    // Terrain and layout change source together, since a spawn and an edge fit just the map they
    // were made for.
    EXPECT_FLOAT_EQ(world->def().spawn.x, 5.0f) << "with the pack's layout";
    EXPECT_EQ(world->def().sea_look.value("foam", 0.0), 1.0) << "the style's sea";
    EXPECT_FALSE(world->def().sand.albedo);
    if (c.why) {
      EXPECT_NE(start->tag_detail().find(c.why), std::string::npos) << start->tag_detail();
    }
    // rfind with position 0 can match at the very start alone, so this checks that the detail
    // begins with the temporary terrain row.
    EXPECT_EQ(start->tag_detail().rfind("קרקע זמני", 0), 0u) << start->tag_detail();
  }
}

TEST(StartBoot, ALiveMapWithoutAUsableLayoutIgnoresThePackLayout) {
  for (const Json& live_layout : {Json(), Json("not an object")}) {
    Island i;
    i.live_terrain(ramp(129, 100, 4.0f).bytes(), live_layout);
    Start* start = i.boot();
    // The pack's layout would give 25 here. The rule gives 0.44 * 100 = 44, and the heading below
    // comes from the search, not from the pack's spawn.
    EXPECT_FLOAT_EQ(start->world()->def().edge, 44.0f) << live_layout.dump();
    EXPECT_FLOAT_EQ(start->world()->def().spawn.heading, -PI / 2) << live_layout.dump();
  }
}

TEST(StartBoot, BrokenPackFilesStillGiveAWorld) {
  Island i;
  i.style = Json::array();
  i.layout = {{"edge", "far"}, {"spawn", {{"x", "here"}}}};
  Start* start = i.boot(false);
  World* world = start->world();
  ASSERT_NE(world, nullptr);
  // The rule again, for the pack's 64 m terrain: 0.44 * 64 = 28.16, below the cap of 56.
  EXPECT_FLOAT_EQ(world->def().edge, std::min(56.0f, 0.44f * 64));
  EXPECT_EQ(world->def().sea_look, Json::object());
  EXPECT_TRUE(world->def().sea_waves.is_null());
  // The built-in flat colour is still set, so the ground has a colour without any texture or
  // style.
  EXPECT_TRUE(world->def().sand.flat.has_value());
}

TEST(StartScript, IsRegisteredUnderItsPackEntry) {
  // Must come before make(), which looks the entry up by name in the registry this call fills.
  register_start_world();
  auto node = qv::scripts().make("worlds/start/start");
  ASSERT_NE(node, nullptr);
  auto* start = dynamic_cast<Start*>(node.get());
  ASSERT_NE(start, nullptr);
  EXPECT_NE(dynamic_cast<WorldNode*>(node.get()), nullptr);
  // The node was made but neither added to a tree nor booted, so it is still in its first state;
  // what is checked below exists from construction.
  EXPECT_EQ(start->state(), "boot");
  // The frame meter is there from the start, hidden, below the Shell's layers.
  ASSERT_NE(start->frame_meter(), nullptr);
  EXPECT_FALSE(start->frame_meter()->is_visible());
  EXPECT_LT(start->frame_meter()->layer(), 90);
  EXPECT_TRUE(start->meter().has_value());
}

}  // namespace
}  // namespace qavrin

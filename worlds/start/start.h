// Start: the animal island, the entry of the pack "start" (registered as "worlds/start/start").
//
// The Shell makes it as "Game_start", adds it and awaits boot() with its live client while the busy overlay
// shows. boot() gathers the island from the live releases (terrain and its layout, the sea, two sand
// materials), falls back to the pack's own files (worlds/start/data/) and to textures on the web origin
// wherever a live piece is missing or does not pass its checks, builds the World "StartWorld", waits for the
// doll and puts up the version tag, which says which pieces are live. After boot the World runs the island.
//
// Nothing from outside is taken on trust: the live terrain must be within the island's budget, a layout's
// edge and spawn must be finite and on the island, a material's tile, tint and darkening must be finite and
// in range, a texture must decode; anything else falls back to the next source, the last of which is the
// entry's own built-in values. Each fetch carries its time limit (the live client's for its files, 30 s for
// a site texture), so boot always ends, with a world.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/ui/label.h"
#include "kit/ground_view.h"
#include "kit/meter.h"
#include "kit/qtrn.h"
#include "kit/world.h"
#include "shell/game_node.h"

namespace qavrin {

class Live;

class Start : public qv::Node, public GameNode, public WorldNode {
 public:
  static constexpr std::string_view SCRIPT = "worlds/start/start";
  static constexpr std::string_view TERRAIN_ID = "terrain/start";
  static constexpr std::string_view SAND_ID = "material/start-sand";
  static constexpr std::string_view WETSAND_ID = "material/start-wetsand";
  static constexpr std::string_view SEA_ID = "sea/start";
  static const std::vector<std::string>& REVIEW_IDS();
  static const std::vector<std::string>& SFX_IDS();
  static constexpr int START_N = 257;
  static constexpr float START_SIZE_M = 128.0f;
  static constexpr float SIZE_TOLERANCE_M = 0.5f;
  static constexpr float START_EDGE_M = 56.0f;
  // The spawn search walks in from at most this far out.
  static constexpr float MAX_SEARCH_M = 1024.0f;
  static constexpr float WET_BOOST = 1.15f;
  static constexpr double SITE_TIMEOUT_S = 30.0;
  static constexpr std::string_view STYLE_FILE = "worlds/start/data/start-style.json";
  static constexpr std::string_view LAYOUT_FILE = "worlds/start/data/start-layout.json";
  static constexpr std::string_view FALLBACK_FILE = "worlds/start/data/start-fallback.qtrn";
  // Caps on what is read before it is parsed: the style and a layout are a few hundred bytes.
  static constexpr std::size_t MAX_JSON_BYTES = 64 * 1024;
  static constexpr int TAG_LAYER = 6;
  static constexpr std::string_view TAG_REVIEW = " (בבדיקה)";

  Start();
  ~Start() override;

  // ---- the Shell's side
  // The island reads no game API.
  void set_api(GameApi*) override {}
  // "boot" until boot() starts, "loading" while it runs, "play" once the world is up.
  std::string state() const override { return _state; }
  std::optional<MeterFigures> meter() const override;
  qv::Task<qv::Node*> boot(Live* live) override;

  // ---- what the harness reads and sets
  Live* live() const { return _live.get(); }
  World* world() const { return _world.get(); }
  // The doll's look; empty lets the rig choose. Set before boot().
  qv::Json doll_look = qv::Json::object();
  // The placeholder doll even when live assets are there. Set before boot().
  bool use_stub = false;
  // Whole milliseconds: "manifest_ms", "map_ms", "assets_ms", "build_ms", "doll_ms", "total_ms".
  const qv::Json& timings() const { return _timings; }
  const std::string& tag_text() const { return _tag_text; }
  const std::string& tag_detail() const { return _tag_detail; }
  qv::ui::Label* tag_label() const { return _tag_label.get(); }
  // The frame meter, there from the start and hidden: the island shows no developer views.
  Meter* frame_meter() const { return _meter.get(); }

  // ---- the rules, apart for their tests
  struct Map {
    std::shared_ptr<const Qtrn> field;
    WorldDef::Spawn spawn;
    float edge = START_EDGE_M;
    bool live = false;
    std::string why;  // why the live map was not used; empty when it was
  };
  struct Sea {
    qv::Json look = qv::Json::object();
    qv::Json waves = nullptr;
    bool live = false;
  };
  enum class MaterialSource { Flat, Site, Studio };
  struct Materials {
    GroundMaterial sand, wet;
    MaterialSource source = MaterialSource::Flat;
  };
  // A sand's values from the style, each checked: {"tile", "tint" (as written), "flat" (linear)}; what is
  // missing or out of range takes the built-in sand (or wet sand) value.
  struct StyleSand {
    float tile = 3.0f;
    glm::vec3 tint{1.0f};
    glm::vec3 flat_linear{0.0f};
    std::vector<std::string> files;  // "albedo", "normal", "rough" paths on the web origin; "" when unusable
  };

  // Refuses a field over the live budget, with the reason shown in the tag's detail; nullopt when it fits.
  static std::optional<std::string> over_budget(const Qtrn& field);
  // The layout's "edge" when it is a finite number over 20 and under half the side; else min(56, 0.44 side).
  static float edge_of(const qv::Json& layout, float side_m);
  // The layout's spawn when it is fit, else the first fit point walking z = 0 in from -edge, else (0, 0).
  static WorldDef::Spawn spawn_of(const Qtrn& field, const qv::Json& layout_spawn, float edge);
  // Reads a style or layout file's text: a JSON object within MAX_JSON_BYTES, or an empty object.
  static qv::Json read_object(std::string_view bytes);
  static StyleSand style_sand(const qv::Json& style, std::string_view key);
  // A meta number in [lo, hi] (finite), and a meta tint of three finite components in [0, MAX_TINT].
  static std::optional<float> meta_number(const qv::Json& meta, std::string_view key, float lo, float hi);
  static std::optional<glm::vec3> meta_tint(const qv::Json& meta);
  // A path on the web origin that a site texture may come from: "/" then safe characters, no "..".
  static bool is_site_path(std::string_view path);
  static constexpr float MAX_TINT = 4.0f;
  static constexpr float MIN_TILE_M = 0.05f;
  static constexpr float MAX_TILE_M = 100.0f;
  static constexpr float DEFAULT_DARKEN = 0.62f;

  struct TagRow {
    std::string_view word;
    std::string_view id;
    bool used = false;  // the live piece was taken
  };
  struct Tag {
    std::string text, detail;
    bool all_live = false;
  };
  // The version tag from the rows, the client's release info, its manifest number and the map's reason.
  static Tag make_tag(const std::vector<TagRow>& rows, const Live* live, const std::string& why);

 private:
  qv::Task<Map> load_map();
  qv::Task<Sea> load_sea(const qv::Json& style);
  qv::Task<Materials> load_materials(const qv::Json& style);
  qv::Task<std::shared_ptr<qv::render::Texture>> studio_texture(std::string_view id, std::string_view kind);
  qv::Task<bool> studio_set(std::string_view id, GroundMaterial& into);
  qv::Task<std::shared_ptr<qv::render::Texture>> site_texture(std::string path);
  void put_up_tag(const Map& map, const Sea& sea, const Materials& materials);
  int64_t ms_since(int64_t start_ms) const;

  qv::Weak<Live> _live;
  qv::Weak<World> _world;
  qv::Weak<qv::ui::Label> _tag_label;
  qv::Weak<Meter> _meter;
  qv::Json _timings = qv::Json::object();
  std::string _tag_text, _tag_detail;
  std::string _state = "boot";
  bool _booted = false;
};

// Registers Start under its script name; the app calls it once before any pack opens.
void register_start_world();

}  // namespace qavrin

// Doll: builds a child's avatar from a look dictionary. It fetches the body, garments, hair and clips
// through the live asset client, checks each model's mesh fingerprints against its release, and attaches
// the clips. A Doll is made for one build, handed the Live to use, and read afterwards for the build's log
// (`events`), its Hebrew failure lines (`failed`) and counters.
//
// Looks come from other players: the items list is capped (a look can't drive thousands of fetches), a
// hair colour must be a number from 0 to 11 before it is truncated, and a Live freed during a build ends
// the build with a failure instead of resuming into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "engine/io/gltf_document.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/doll_skin.h"
#include "kit/live.h"
#include "kit/mesh_fingerprint.h"

namespace qavrin::doll {

class DollBodies {
 public:
  DollBodies() = delete;
  static constexpr std::string_view GIRL_BODY = "ng9ze";
  static constexpr std::string_view BOY_BODY = "nb9z";
  static constexpr std::string_view DEFAULT_BODY = GIRL_BODY;
  static constexpr std::array<std::string_view, 2> GD_BODIES = {GIRL_BODY, BOY_BODY};

  static std::string_view body_for_kc(std::string_view kc);
};

struct WdItem {
  std::string_view key;
  std::uint32_t color;
};

// A model as load_gd gives it: the scene the glTF import made (not in the tree), the file's document, whether
// the fingerprints matched (or were not checked) and the release picked.
struct LoadedModel {
  std::unique_ptr<qv::scene3d::Node3D> root;
  std::shared_ptr<const qv::io::GltfDocument> state;
  bool fp_ok = true;
  qv::Json rel;
};

class Doll : public qv::Object {
 public:
  static constexpr std::array<WdItem, 18> WD_ITEMS = {{{"gloves", 0xE0463C},
                                                       {"rash", 0x2EB3A6},
                                                       {"tank", 0xF4F4F4},
                                                       {"hero", 0x3A63C8},
                                                       {"rashs", 0x3A63C8},
                                                       {"tee", 0x4FA7E8},
                                                       {"jacket", 0x3A63C8},
                                                       {"shoes", 0xF4F4F4},
                                                       {"teet", 0xE0463C},
                                                       {"pants", 0x3A63C8},
                                                       {"socks", 0xF4F4F4},
                                                       {"trunks", 0x3A63C8},
                                                       {"sweater", 0xE0463C},
                                                       {"swim", 0x2EB3A6},
                                                       {"vest", 0xF5C93C},
                                                       {"swims", 0xEE6FB0},
                                                       {"wetsuit", 0x2A2A30},
                                                       {"vestw", 0x2EB3A6}}};
  static constexpr std::array<std::string_view, 3> DEFAULT_ITEMS = {"tee", "pants", "shoes"};
  static constexpr std::array<std::string_view, 4> HAIR_STYLES = {"bob", "longwavy", "ponytail",
                                                                  "shortclassic"};
  // More garments than any outfit wears: the rest of a longer list (and repeats) are ignored.
  static constexpr std::size_t MAX_ITEMS = 18;

  explicit Doll(Live* live = nullptr) : live(live) {}

  Live* live = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> failed;
  int hidden_tris = 0;
  int mask_mismatch = 0;
  std::unique_ptr<Face> face;
  // The source of the clips this doll's latest attach gave it: "live", "baked" or empty before. Each doll
  // keeps its own, so dolls building at once over one Live never read each other's.
  std::string clip_source;

  qv::Task<std::optional<LoadedModel>> load_gd(std::string asset_id, bool check_meshes = true);

  // The doll node ("Doll", not in the tree) from a look, or null; each fetch awaited before the next.
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build(qv::Json look);

  static constexpr std::array<std::uint32_t, 12> HAIR_COLORS = {0x2B2220, 0x5A3A26, 0x8A5A33, 0xC7773A,
                                                                0xE6C15A, 0xF3F0EA, 0xFF7EB6, 0xB48CFF,
                                                                0x6EC6FF, 0x7EE89A, 0x8E4A2C, 0xF6E7B4};
  // The side a dyed hair texture may have; a larger one is left undyed.
  static constexpr int MAX_DYE_SIDE = 2048;
  // Push-out of a garment along its normals (model units) by key and layer.
  static float push_for(std::string_view key, std::string_view layer);

  // The garment entries of a look as the build takes them: at most MAX_ITEMS, repeats of one asset dropped.
  struct Entry {
    std::string key;
    std::string asset;
    std::string layer;
    std::optional<std::uint32_t> color;
    std::optional<std::uint32_t> trim;
  };
  static std::vector<Entry> entries_of(const qv::Json& look);

  static qv::Json look_from_me(const qv::Json& me);
  static std::optional<std::uint32_t> default_color(std::string_view key);
  static bool is_wd_item(std::string_view key) { return default_color(key).has_value(); }

  static qv::scene3d::AnimationPlayer* player(qv::Node* doll);
  static bool play(qv::Node* doll, std::string_view clip, float blend_s = 0.15f);

  void rebuild_body(qv::scene3d::MeshInstance3D& node, const qv::scene3d::Skeleton3D& skeleton,
                    const qv::io::GltfDocument& document, const std::vector<HideMask>& masks,
                    const std::string& body_kind, std::uint32_t skin,
                    std::shared_ptr<qv::render::Texture> atlas);

  // Whether every mesh node's fingerprint and triangle count match the release meta's gd nodes.
  static bool fingerprints_match(const qv::io::GltfDocument& document, const qv::Json& release);
};

}  // namespace qavrin::doll

/*
 * Turns a player's loosely typed JSON record into a look, the look into a list of part assets with
 * colours, and an asset id into a loaded model. The JSON steps check a value's type before reading
 * it and fall back to defaults, so a malformed field costs that field and not the whole doll.
 * Loading is a coroutine that picks a release, fetches its file, imports it and, on request,
 * compares its meshes with the release's fingerprints. Its outcome is left on the doll as lines in
 * `failed` or `events` and a mismatch count.
 */
#include "kit/doll/doll.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "engine/scene3d/gltf_scene.h"
#include "kit/mesh_fingerprint.h"

namespace qavrin::doll {

namespace {

using qv::Json;

// One leading sign is allowed, then at least one digit: "+7" and "12" pass, "-" and the empty text
// do not.
bool is_integer_text(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Null covers a missing key, a wrong type and a parent that is no object, which lets callers walk
// down a path step by step. The pointer refers into `j` and lives no longer than it.
const Json* object_at(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}

// Accepts 0 to 16777215, which is 0xFFFFFF, the largest 24-bit colour. The negated comparison also
// turns NaN away, and a fraction is truncated, so 255.9 gives 255.
std::optional<std::uint32_t> color_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!(d >= 0.0) || d > 16777215.0) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

qv::scene3d::AnimationPlayer* find_player(qv::Node* node) {
  if (!node) return nullptr;
  if (auto* p = dynamic_cast<qv::scene3d::AnimationPlayer*>(node)) return p;
  for (const auto& child : node->children()) {
    if (auto* p = find_player(child.get())) return p;
  }
  return nullptr;
}

}  // namespace

// "G3" and "ng12" give the girl body, "B6" and "nb4" the boy body. "G7" is out of range and
// matches no prefix, so it gets the default.
std::string_view DollBodies::body_for_kc(std::string_view kc) {
  if (kc.size() == 2 && kc[1] >= '1' && kc[1] <= '6') {
    if (kc[0] == 'G') return GIRL_BODY;
    if (kc[0] == 'B') return BOY_BODY;
  }
  if (kc.starts_with("ng") && is_integer_text(kc.substr(2))) return GIRL_BODY;
  if (kc.starts_with("nb") && is_integer_text(kc.substr(2))) return BOY_BODY;
  return DEFAULT_BODY;
}

std::optional<std::uint32_t> Doll::default_color(std::string_view key) {
  for (const WdItem& item : WD_ITEMS) {
    if (item.key == key) return item.color;
  }
  return std::nullopt;
}

std::vector<Doll::Entry> Doll::entries_of(const Json& look) {
  std::vector<Entry> out;
  const std::string body = look.is_object() && look.value("body", Json()).is_string()
                               ? look["body"].get<std::string>()
                               : std::string(DollBodies::DEFAULT_BODY);
  const Json* colors = object_at(look, "colors");
  // A colour from the look wins when it is valid; one such as -1 is treated as absent and the
  // item's built-in colour is used.
  auto main_color = [&](const std::string& key) -> std::optional<std::uint32_t> {
    if (colors) {
      if (auto it = colors->find(key); it != colors->end()) {
        if (auto c = color_of(*it)) return c;
      }
    }
    return default_color(key);
  };
  if (!look.is_object() || !look.contains("items") || !look["items"].is_array()) return out;
  std::set<std::string> seen;
  for (const Json& item : look["items"]) {
    // The limit counts accepted entries, so skipped and duplicate items don't use up places.
    if (out.size() >= MAX_ITEMS) break;
    Entry e;
    if (item.is_string()) {
      e.key = item.get<std::string>();
      e.asset = fmt::format("avatar-part/wd2-{}-{}", body, e.key);
      e.color = main_color(e.key);
    } else if (item.is_object() && item.value("a", Json()).is_string()) {
      e.asset = item["a"].get<std::string>();
      auto slash = e.asset.rfind('/');
      // The key is the last path component: "pack/hat" gives "hat", which is then looked up in the
      // look's colours when the item has no valid colour of its own.
      e.key = slash == std::string::npos ? e.asset : e.asset.substr(slash + 1);
      if (item.value("l", Json()).is_string()) e.layer = item["l"].get<std::string>();
      e.color = color_of(item.value("c", Json()));
      if (!e.color) e.color = main_color(e.key);
      e.trim = color_of(item.value("t", Json()));
    } else {
      continue;
    }
    // Duplicates are judged by asset and the first one wins, even if a later one has other
    // colours. An asset ending in a slash has an empty key and is dropped here.
    if (e.key.empty() || !seen.insert(e.asset).second) continue;
    out.push_back(std::move(e));
  }
  return out;
}

// Starts from a complete default look and overwrites parts of it where the record holds usable
// values, so an empty or non-object record still yields a look that entries_of can read.
Json Doll::look_from_me(const Json& me) {
  std::string kc = me.is_object() && me.value("kc", Json()).is_string() ? me["kc"].get<std::string>() : "";
  Json look = {{"body", std::string(DollBodies::body_for_kc(kc))},
               {"items", Json::array()},
               {"colors", Json::object()},
               {"hair", ""},
               {"hair_base", true}};
  for (std::string_view item : DEFAULT_ITEMS)
    look["items"].push_back(std::string(item));

  const Json* prof = object_at(me, "prof");
  const Json* human = prof ? object_at(*prof, "human") : nullptr;
  // The nested choice produces a temporary, which this const reference keeps alive to the end of
  // the function. An "hs" inside "human" takes precedence even if it is not a string; the outer
  // one is then not consulted.
  const Json& hs =
      human && human->contains("hs") ? (*human)["hs"] : (me.is_object() ? me.value("hs", Json()) : Json());
  if (hs.is_string()) {
    // The style is copied from the known list, so an unknown name leaves "hair" empty.
    for (std::string_view style : HAIR_STYLES) {
      if (hs.get<std::string>() == style) look["hair"] = std::string(style);
    }
  }
  if (human && human->contains("hairC") && (*human)["hairC"].is_number()) {
    // Checked before truncation: -0.5 is no colour, though it truncates to 0.
    double c = (*human)["hairC"].get<double>();
    // Valid values truncate to 0 through 11: 11.9 gives 11, while 12 is refused and leaves
    // "hair_c" out of the look.
    if (c >= 0.0 && c < 12.0) look["hair_c"] = static_cast<int>(c);
  }

  const Json* of = object_at(me, "of");
  const Json* o = of ? object_at(*of, "o") : nullptr;
  const Json* wd = o ? object_at(*o, "wd") : nullptr;
  if (wd) {
    const Json* worn = object_at(*wd, "worn");
    const Json* vis = object_at(*wd, "vis");
    std::vector<std::string> taken;
    if (worn) {
      for (auto it = worn->begin(); it != worn->end() && taken.size() < MAX_ITEMS; ++it) {
        if (!it.value().is_string()) continue;
        std::string item = it.value().get<std::string>();
        // An item is hidden by an explicit number 0. A missing or non-numeric entry in "vis"
        // leaves it worn.
        bool hidden = vis && vis->contains(it.key()) && (*vis)[it.key()].is_number() && (*vis)[it.key()] == 0;
        if (hidden || !is_wd_item(item) || std::find(taken.begin(), taken.end(), item) != taken.end())
          continue;
        taken.push_back(std::move(item));
      }
    }
    // When nothing usable is worn, the default items set at the start remain.
    if (!taken.empty()) look["items"] = taken;
    if (const Json* col = object_at(*wd, "col")) {
      for (auto it = col->begin(); it != col->end(); ++it) {
        const Json& v = it.value();
        // The first element is the colour that is kept; entries_of later finds it in "colors"
        // under the same item key.
        if (v.is_array() && !v.empty() && v[0].is_number()) {
          if (auto c = color_of(v[0])) look["colors"][it.key()] = *c;
        }
      }
    }
  }
  return look;
}

qv::scene3d::AnimationPlayer* Doll::player(qv::Node* doll) {
  return find_player(doll);
}

bool Doll::play(qv::Node* doll, std::string_view clip, float blend_s) {
  auto* p = player(doll);
  if (!p || !p->has_animation(clip)) return false;
  // A clip that is already playing is left to run; starting it again on repeated calls would
  // interrupt it.
  if (p->is_playing() && p->current_animation() == clip) return true;
  return p->play(clip, blend_s).has_value();
}

// Compares the meshes node by node with the release's table, by triangle count and fingerprint. A
// release with no table, or an empty one, counts as a mismatch. A bad node doesn't end the loop.
bool Doll::fingerprints_match(const qv::io::GltfDocument& doc, const Json& release) {
  const Json* m = object_at(release, "m");
  const Json* gd = m ? object_at(*m, "gd") : nullptr;
  if (!gd || !gd->contains("nodes") || !(*gd)["nodes"].is_array() || (*gd)["nodes"].empty()) return false;
  // Holds pointers into `release`, which outlives the table. If two entries share a name, the
  // later one is used.
  std::map<std::string, const Json*, std::less<>> table;
  for (const Json& n : (*gd)["nodes"]) {
    if (n.is_object() && n.value("n", Json()).is_string()) table[n["n"].get<std::string>()] = &n;
  }
  bool ok = true;
  const auto& model = doc.model();
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const int mesh = model.nodes[i].mesh;
    if (mesh < 0) continue;
    std::vector<std::vector<float>> positions;
    std::vector<std::vector<std::uint32_t>> indices;
    bool readable = true;
    const int prims = static_cast<int>(model.meshes[static_cast<std::size_t>(mesh)].primitives.size());
    for (int p = 0; p < prims; ++p) {
      auto pos = doc.read_floats(doc.attribute_accessor(mesh, p, "POSITION"));
      auto idx = doc.read_indices(mesh, p);
      if (!pos || !idx) {
        // One unreadable primitive fails the whole node, since a fingerprint of the remaining
        // surfaces would describe a different mesh.
        readable = false;
        break;
      }
      positions.push_back(std::move(*pos));
      indices.push_back(std::move(*idx));
    }
    std::vector<FingerprintSurface> surfaces;
    for (std::size_t s = 0; s < positions.size(); ++s)
      surfaces.push_back({positions[s], indices[s]});
    MeshFingerprint fp = readable ? mesh_fingerprint(surfaces) : MeshFingerprint{};
    auto entry = table.find(model.nodes[i].name);
    if (!readable || fp.fp.empty() || entry == table.end()) {
      ok = false;
      continue;
    }
    const Json& e = *entry->second;
    // Types are tested before get, which throws on a mismatched type; a malformed entry thus
    // counts as a mismatch instead.
    const bool count_ok = e.value("t", Json()).is_number_integer() && e["t"].get<long long>() == fp.tris;
    const bool fp_ok = e.value("fp", Json()).is_string() && e["fp"].get<std::string>() == fp.fp;
    ok = ok && count_ok && fp_ok;
  }
  return ok;
}

// The id is taken by value so that the coroutine owns it across the await.
qv::Task<std::optional<LoadedModel>> Doll::load_gd(std::string asset_id, bool check_meshes) {
  // Held weakly because the Live can be destroyed during the download; it is tested before first
  // use and again after the await.
  qv::Weak<Live> weak(live);
  if (!weak) {
    failed.push_back("אין מניפסט");
    co_return std::nullopt;
  }
  Json rel = weak->pick_release(asset_id);
  if (!rel.is_object() || rel.empty()) {
    failed.push_back(asset_id + ": לא במניפסט");
    co_return std::nullopt;
  }
  const std::vector<std::string> roles = {"gd"};
  std::string url = weak->url(asset_id, roles);
  if (url.empty()) {
    failed.push_back(asset_id + ": אין תפקיד gd");
    co_return std::nullopt;
  }
  qv::Task<std::string> fetch = weak->fetch_file(std::move(url));
  std::string bytes = co_await std::move(fetch);
  if (!weak) {
    // The Live went away while the file came: nothing of this build is used.
    failed.push_back(asset_id + ": ההורדה נכשלה");
    co_return std::nullopt;
  }
  if (bytes.empty()) {
    failed.push_back(asset_id + ": ההורדה נכשלה");
    co_return std::nullopt;
  }
  auto scene =
      qv::scene3d::import_gltf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!scene) {
    failed.push_back(asset_id + ": הקריאה נכשלה");
    co_return std::nullopt;
  }
  LoadedModel out{std::move(scene->root), std::move(scene->document), true, std::move(rel)};
  // Without the check the model keeps the passing mark it was built with, so here that mark means
  // unchecked.
  if (!check_meshes) {
    events.push_back(asset_id + " gd נטען (בלי בדיקת רשת)");
    co_return out;
  }
  out.fp_ok = fingerprints_match(*out.state, out.rel);
  // A mismatch is counted and logged, but the model is still returned; the caller reads fp_ok to
  // decide what to do with it.
  if (!out.fp_ok) ++mask_mismatch;
  events.push_back(fmt::format("{} fp={}", asset_id, out.fp_ok ? "ok" : "MISMATCH"));
  co_return out;
}

}  // namespace qavrin::doll

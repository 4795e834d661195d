// The build of a doll: body, garments, hair, face atlas, body rebuild and clips, in the order of fetches.
#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/render/srgb.h"
#include "engine/render/texture_file.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/clips.h"
#include "kit/doll/doll.h"
#include "kit/mesh_fingerprint.h"

namespace qavrin::doll {

namespace {

using qv::Json;
using qv::render::Mesh;
using qv::render::MeshData;
using qv::render::StandardMaterial;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;
using qv::scene3d::Skeleton3D;

// Depth-first search below `node`: a child's whole subtree is tried before its next sibling.
// `node` itself is not tested, so a match has a parent, which the hair step relies on when it
// calls `mesh->parent()`. The pointer is borrowed from the tree.
template <class T>
T* first_of(const qv::Node& node) {
  for (const auto& child : node.children()) {
    if (auto* t = dynamic_cast<T*>(child.get())) return t;
    if (T* t = first_of<T>(*child)) return t;
  }
  return nullptr;
}

// Looks at direct children alone and skips instances without a mesh, so callers may use `mesh()`
// on the result without a null check.
MeshInstance3D* first_mesh_child(const Skeleton3D& skel) {
  for (const auto& child : skel.children()) {
    if (auto* m = dynamic_cast<MeshInstance3D*>(child.get()); m && m->mesh()) return m;
  }
  return nullptr;
}

// Unpacks 0xRRGGBB: 0xE0463C gives 224, 70, 60.
qv::render::Color srgb_of(std::uint32_t rgb) {
  return qv::render::Color::from_rgba8((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Gives a copy of the material in force: the override first, then the mesh's surface, then the
// node's own. Callers change the copy and set it back, so edits don't reach a material that other
// nodes may share. An override of another type falls through to the surface. Null when there is no
// mesh, surface or standard material.
std::shared_ptr<StandardMaterial> standard_of(const MeshInstance3D& node) {
  if (!node.mesh() || node.mesh()->surface_count() == 0) return nullptr;
  if (auto* over = node.surface_override_material(0)) {
    if (auto* s = dynamic_cast<StandardMaterial*>(over)) return s->copy_standard();
  }
  if (auto* s = dynamic_cast<StandardMaterial*>(node.mesh()->surface(0).material.get()))
    return s->copy_standard();
  if (auto* s = dynamic_cast<StandardMaterial*>(node.material().get())) return s->copy_standard();
  return nullptr;
}

// Leaves its edited copy in override slot 0. The hair dye later reads that slot back, so for hair
// this has to run first. Without a standard material the node is left as it was.
void dielectric(MeshInstance3D& node, float roughness, float push = 0.0f) {
  auto m = standard_of(node);
  if (!m) return;
  m->set_metallic(0.0f);
  m->set_roughness(roughness);
  if (push != 0.0f) m->set_grow(push);
  node.set_surface_override_material(0, std::move(m));
}

// The first float of each element of a custom attribute of the file's first primitive; empty when absent.
std::vector<float> read_attr(const qv::io::GltfDocument& doc, std::string_view name) {
  if (doc.model().meshes.empty() || doc.model().meshes[0].primitives.empty()) return {};
  int accessor = doc.attribute_accessor(0, 0, name);
  if (accessor < 0) return {};
  // Other component types are refused, as `read_floats` values are compared with float thresholds
  // by the callers.
  auto layout = doc.accessor_layout(accessor);
  if (!layout || layout->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT) return {};
  auto values = doc.read_floats(accessor);
  if (!values || layout->components <= 0) return {};
  std::vector<float> out;
  const std::size_t per = static_cast<std::size_t>(layout->components);
  out.reserve(values->size() / per);
  // With 4 components per element, 8 floats give values 0 and 4. The bound drops an incomplete
  // last element.
  for (std::size_t i = 0; i + per <= values->size(); i += per)
    out.push_back((*values)[i]);
  return out;
}

// The first surface as a mesh of its own with `indices` and, when given, colours and a material.
bool replace_first_surface(MeshInstance3D& node, std::vector<std::uint32_t> indices,
                           std::vector<glm::vec4> colors = {},
                           std::shared_ptr<qv::render::ShaderMaterial> material = nullptr) {
  // Needs a node with a mesh of at least one surface. The vertex arrays are copied whole, so
  // `indices` keep the old vertex numbering and per-vertex data read from the file still lines up.
  const MeshData& old = node.mesh()->data();
  MeshData data = old;
  data.indices = std::move(indices);
  if (!colors.empty()) data.colors = std::move(colors);
  auto surface_material = material ? material : node.mesh()->surface(0).material;
  // One surface now spans the whole index list, so any further surfaces of the old mesh are
  // dropped.
  data.surfaces = {{"", 0, static_cast<std::uint32_t>(data.indices.size()), surface_material}};
  auto mesh = Mesh::create(std::move(data));
  // On failure the node keeps its former mesh, and the caller can fall back to another way.
  if (!mesh) return false;
  node.set_mesh(*mesh);
  return true;
}

// The indices of one surface, as numbers into the mesh's shared vertex arrays. A mesh without an
// index list gets running numbers: first 6 and count 3 give 6, 7, 8.
std::vector<std::uint32_t> surface_indices(const Mesh& mesh, int surface) {
  const auto& d = mesh.data();
  const auto& s = mesh.surface(surface);
  std::vector<std::uint32_t> out;
  out.reserve(s.count);
  for (std::uint32_t c = s.first; c < s.first + s.count; ++c) {
    out.push_back(d.indices.empty() ? c : d.indices[c]);
  }
  return out;
}

// A field of an object by reference, or null: the releases and their meta are read, never copied.
const Json& field(const Json& object, const std::string& key) {
  // Static, so the reference returned for a missing field stays valid and lookups can be nested: a
  // missing outer field gives null, and a field of null gives null again. A found field lives as
  // long as `object` does.
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// What a build reads a model's extras from when it has none.
const Json& no_extras() {
  static const Json none = Json::object();
  return none;
}

// Needs e0 and e1 to differ. With the trim's edges 0.46 and 0.54, x = 0.48 gives u = 0.25 and a
// result of about 0.156; outside the edges it is exactly 0 or 1.
float smoothstep(float e0, float e1, float x) {
  float u = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return u * u * (3.0f - 2.0f * u);
}

// The hair texture's image, straight from the file, when it is small enough to dye.
std::optional<qv::render::TextureImage> hair_image(const qv::io::GltfDocument& doc) {
  const auto& m = doc.model();
  if (m.materials.empty()) return std::nullopt;
  int tex = m.materials[0].pbrMetallicRoughness.baseColorTexture.index;
  if (tex < 0 || static_cast<std::size_t>(tex) >= m.textures.size()) return std::nullopt;
  int src = m.textures[static_cast<std::size_t>(tex)].source;
  if (src < 0 || static_cast<std::size_t>(src) >= m.images.size()) return std::nullopt;
  const auto& image = m.images[static_cast<std::size_t>(src)];
  // The bytes held by the image entry serve unless it points to a buffer view, which then takes
  // over.
  std::span<const std::uint8_t> bytes = image.image;
  if (image.bufferView >= 0 && static_cast<std::size_t>(image.bufferView) < m.bufferViews.size()) {
    const auto& view = m.bufferViews[static_cast<std::size_t>(image.bufferView)];
    auto buffer = doc.buffer(view.buffer);
    // Compared by subtraction, after the offset is known to fit, because offset plus length could
    // overflow and pass.
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
      return std::nullopt;
    bytes = buffer.subspan(view.byteOffset, view.byteLength);
  }
  auto decoded = qv::render::decode_texture_image(bytes, Doll::MAX_DYE_SIDE);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The reference colour of the hair texture, 0 to 255 per channel. One bad channel gives up the
// whole value for mid grey, so a half-read colour is not used.
glm::vec3 hair_rgb(const Json& extras) {
  glm::vec3 fallback(128.0f);
  if (!extras.is_object() || !extras.contains("hairRGB")) return fallback;
  const Json& v = extras["hairRGB"];
  if (!v.is_array() || v.size() < 3) return fallback;
  glm::vec3 out;
  for (int c = 0; c < 3; ++c) {
    if (!v[c].is_number()) return fallback;
    double d = v[c].get<double>();
    // Tested before the clamp, since `std::clamp` would pass a NaN through.
    if (!std::isfinite(d)) return fallback;
    out[c] = static_cast<float>(std::clamp(d, 0.0, 255.0));
  }
  return out;
}

}  // namespace

// The sum of a base for the garment's kind and a part for its layer, so outer garments stand
// further off the body than inner ones. A key ending in "-jacket" with no layer gives 0.35 + 0.5 =
// 0.85.
float Doll::push_for(std::string_view key, std::string_view layer) {
  float base = 0.35f;
  if (key.ends_with("-swim") || key.ends_with("-swims")) {
    base = 0.7f;
  } else if (key.ends_with("-tank")) {
    base = 0.5f;
  } else if (key.ends_with("-vest") || key.ends_with("-vestw")) {
    base = 0.55f;
  }
  std::string l(layer);
  if (l.empty()) {
    // The last word of the key, or the whole key when it has no dash, picks the layer when the
    // look gives none.
    std::string_view last = key.substr(key.rfind('-') == std::string_view::npos ? 0 : key.rfind('-') + 1);
    if (last == "pants" || last == "trunks" || last == "swim" || last == "swims") {
      l = "bottom";
    } else if (last == "jacket" || last == "wetsuit") {
      l = "outer";
    } else if (last == "socks" || last == "shoes" || last == "gloves") {
      l = "under";
    } else {
      l = "top";
    }
  }
  // The part for "bottom", and also for a layer name not listed here, such as "kneesocks".
  float part = 0.1f;
  if (l == "under") part = 0.0f;
  if (l == "top") part = 0.2f;
  if (l == "outer") part = 0.5f;
  return base + part;
}

// `look` is taken by value because the coroutine outlives the caller's expression. `weak` is
// tested again after each await here that may have let the Live go; returning null then also frees
// the half-built tree through `root`.
qv::Task<std::unique_ptr<Node3D>> Doll::build(Json look) {
  qv::Weak<Live> weak(live);
  if (!weak) {
    failed.push_back("אין מניפסט");
    co_return nullptr;
  }
  qv::Task<void> ensure = weak->ensure();
  co_await std::move(ensure);
  if (!weak || !weak->available()) {
    failed.push_back("אין מניפסט");
    co_return nullptr;
  }
  // A look of the wrong type becomes an empty one, so the defaults below apply.
  if (!look.is_object()) look = Json::object();
  const std::string body_kind = look.value("body", Json()).is_string()
                                    ? look["body"].get<std::string>()
                                    : std::string(DollBodies::DEFAULT_BODY);
  const std::string body_asset = "character/base-" + body_kind;
  qv::Task<std::optional<LoadedModel>> body_load = load_gd(body_asset, true);
  std::optional<LoadedModel> body = co_await std::move(body_load);
  if (!body || !weak) co_return nullptr;
  // Only the scene is moved out; the body's `state`, `rel` and `fp_ok` are still needed for the
  // masks and the rebuild.
  std::unique_ptr<Node3D> root = std::move(body->root);
  root->set_name("Doll");

  // The body release the garments' masks must be made for, and the triangles they count.
  std::string body_rid;
  // A loaded model carries its release but not the release's id, so the id is found by matching
  // both "q" and "a", first match in release order. Garments name the body they were masked for by
  // this id.
  if (body->rel.contains("q")) {
    for (const std::string& rid : weak->release_order(body_asset)) {
      const Json& r = field(weak->manifest()["releases"], rid);
      if (r.is_object() && r.value("q", Json()) == body->rel["q"] && r.value("a", Json()) == body->rel["a"]) {
        body_rid = rid;
        break;
      }
    }
  }
  int body_n = 0;
  if (const Json& gd = field(field(body->rel, "m"), "gd"); gd.is_object()) {
    if (gd.value("tris", Json()).is_number_integer()) body_n = std::max(0, gd["tris"].get<int>());
  }

  // Borrowed from `root`, which keeps it alive across the awaits below.
  Skeleton3D* skel = first_of<Skeleton3D>(*root);
  if (!skel) {
    failed.push_back("אין שלד בגוף");
    co_return nullptr;
  }
  // Looked up before garments are attached, because they become mesh children of the same skeleton
  // and one could be taken for the body.
  MeshInstance3D* body_mesh = first_mesh_child(*skel);
  const auto entries = entries_of(look);
  // Settled over the whole list before the first garment loads, so socks listed ahead of shoes are
  // trimmed too.
  bool shoes = false;
  for (const Entry& e : entries) {
    std::string_view layer = e.layer.empty() && e.asset.starts_with("avatar-part/wd2-") ? e.key : e.layer;
    shoes = shoes || layer == "shoes" || layer == "maryjane";
  }

  std::vector<HideMask> masks;
  for (const Entry& e : entries) {
    qv::Task<std::optional<LoadedModel>> load = load_gd(e.asset, true);
    std::optional<LoadedModel> g = co_await std::move(load);
    if (!weak) co_return nullptr;
    // A garment that did not load is left out and the build goes on; a missing body, by contrast,
    // ends it.
    if (!g || !g->root) continue;
    Skeleton3D* gskel = first_of<Skeleton3D>(*g->root);
    MeshInstance3D* gmesh = gskel ? first_mesh_child(*gskel) : nullptr;
    if (!gmesh || !gmesh->skin()) {
      failed.push_back(e.key + ": אין רשת עם עצמות");
      continue;
    }
    // The garment's binds number the bones of its own skeleton, so each is looked up by name in
    // the body's: a "Head" that is bone 5 there may be bone 9 here. The inverse bind matrices are
    // kept.
    auto skin = std::make_shared<qv::scene3d::Skin>();
    for (const auto& bind : gmesh->skin()->binds) {
      int bone = bind.bone >= 0 && bind.bone < gskel->bone_count()
                     ? skel->find_bone(gskel->bone_name(bind.bone))
                     : -1;
      // An unknown bone falls to bone 0 instead of being skipped: vertices refer to binds by
      // position, so leaving one out would shift all that follow.
      skin->binds.push_back({std::max(bone, 0), bind.inverse_bind});
    }
    // Kept for finding the same node in the garment's document when its extras are read below.
    const std::string node_name = gmesh->name();
    auto owned = gskel->remove_child(gmesh);
    auto* node = static_cast<MeshInstance3D*>(skel->add_child_node(std::move(owned)));
    node->set_skin(std::move(skin));
    // Must replace the link to the garment's own skeleton, which is destroyed with `g` at the end
    // of this pass.
    node->set_skeleton(skel);
    node->set_position(glm::vec3(0.0f));
    node->set_rotation(glm::quat(1, 0, 0, 0));
    node->set_scale(glm::vec3(1.0f));
    // Changed in place on the mesh's material, before tinting, so the copies `standard_of` makes
    // below start with this cull mode and push-out.
    if (auto* mat = dynamic_cast<StandardMaterial*>(node->mesh()->surface(0).material.get())) {
      mat->set_cull_mode(qv::render::CullMode::Disabled);
      mat->set_grow(push_for(e.key, e.layer));
    }
    const std::string layer = e.asset.starts_with("avatar-part/wd2-") && e.layer.empty() ? e.key : e.layer;
    if (shoes && (layer == "socks" || layer == "kneesocks")) {
      auto foot = read_attr(*g->state, "_FOOT");
      if (!foot.empty()) {
        float top = 0.0f;
        int above = 0;
        for (float v : foot) {
          top = std::max(top, v);
          above += v > 0.5f;
        }
        events.push_back(
            fmt::format("_FOOT: {} ערכים, מקסימום {:.2f}, מעל 0.5: {}", foot.size(), top, above));
        const auto tris = surface_indices(*node->mesh(), 0);
        const std::size_t verts = node->mesh()->data().positions.size();
        // `foot` is indexed by vertex number below, so it must hold one value per vertex.
        if (foot.size() != verts) {
          events.push_back(
              fmt::format("_FOOT: מספר קודקודים לא תואם ({}/{}), לא מסירים", foot.size(), verts));
        } else {
          std::vector<std::uint32_t> kept;
          for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
            // A triangle goes when its corners average above 0.5: 1, 1, 0 gives 0.67 and is
            // removed, 1, 0, 0 gives 0.33 and stays. Vertices are left in place, so the trim
            // attribute read later still matches them.
            float mean = (foot[tris[t]] + foot[tris[t + 1]] + foot[tris[t + 2]]) / 3.0f;
            if (mean <= 0.5f) kept.insert(kept.end(), {tris[t], tris[t + 1], tris[t + 2]});
          }
          // Logged before the next step, which moves `kept` away.
          events.push_back(
              fmt::format("_FOOT: הוסרו {}/{} משולשים", (tris.size() - kept.size()) / 3, tris.size() / 3));
          replace_first_surface(*node, std::move(kept));
        }
      }
    }
    // Tint: trim and main where the garment marks its trim, else the main colour alone.
    bool trimmed = false;
    // Equal colours need no blend and take the plain tint below.
    if (e.color && e.trim && *e.color != *e.trim) {
      auto trim = read_attr(*g->state, "_TRIM");
      const std::size_t verts = node->mesh()->data().positions.size();
      if (!trim.empty() && trim.size() == verts) {
        const auto main_c = srgb_of(*e.color);
        const auto trim_c = srgb_of(*e.trim);
        std::vector<glm::vec4> colors(verts);
        for (std::size_t i = 0; i < verts; ++i) {
          // A narrow band around 0.5 gives a crisp trim line with a soft edge: 0.46 and below is
          // all main colour, 0.5 is half and half, 0.54 and above is all trim.
          float k = smoothstep(0.46f, 0.54f, trim[i]);
          colors[i] = {main_c.r + (trim_c.r - main_c.r) * k, main_c.g + (trim_c.g - main_c.g) * k,
                       main_c.b + (trim_c.b - main_c.b) * k, 1.0f};
        }
        std::shared_ptr<qv::render::ShaderMaterial> mat;
        if (auto s = standard_of(*node)) {
          // White, so that the albedo does not tint the vertex colours, which now carry both
          // shades.
          s->set_albedo(qv::render::colors::WHITE);
          s->set_vertex_color(qv::render::VertexColor::AsSrgbAlbedo);
          mat = s;
        }
        // Reads the indices from the node's current mesh, so socks already cut stay cut. If the
        // new mesh can't be made, `trimmed` stays false and the plain tint is used.
        trimmed = replace_first_surface(*node, surface_indices(*node->mesh(), 0), std::move(colors), mat);
      }
    }
    if (!trimmed && e.color) {
      if (auto s = standard_of(*node)) {
        s->set_albedo(srgb_of(*e.color));
        node->set_surface_override_material(0, std::move(s));
      }
    }
    // Hide mask.
    const int gnode = g->state->find_node(node_name);
    const Json& extras = gnode >= 0 ? g->state->node_extras(gnode) : no_extras();
    // A mask covers triangles by number, so both files must hold the meshes their releases
    // describe; with either fingerprint off, the mask is passed over without being counted as a
    // mismatch.
    if (g->fp_ok && body->fp_ok && extras.is_object() && extras.contains("hideMask") &&
        extras["hideMask"].is_string()) {
      const Json& gm = field(g->rel, "m");
      std::string for_body =
          gm.is_object() && gm.value("forBody", Json()).is_string() ? gm["forBody"].get<std::string>() : "";
      long long n = 0;
      if (extras.value("hideMaskN", Json()).is_number()) {
        double d = extras["hideMaskN"].get<double>();
        // The range is checked before the cast, which is undefined for values too large for the
        // integer. A negative, huge or NaN count becomes -1, which `fits` refuses.
        n = d >= 0.0 && d < 1e9 ? static_cast<long long>(d) : -1;
      }
      HideMask mask(0);
      // The mask must name this body's release and count the same triangles; decoding comes last,
      // once those hold. A mask that doesn't fit is logged and dropped, so the garment stays and
      // hides nothing of the body.
      const bool fits = for_body == body_rid && n >= 0 && n == body_n &&
                        HideMask::decode(extras["hideMask"].get<std::string>(), body_n, mask);
      if (fits) {
        masks.push_back(std::move(mask));
      } else {
        ++mask_mismatch;
        events.push_back(fmt::format("{}: המסכה לא מתאימה לגוף (forBody={} N={}/{})", e.key,
                                     for_body.substr(0, 8), n, body_n));
      }
    }
  }

  // Hair: the base hair (hidden unless the dome shows) and the style, dyed.
  struct HairJob {
    std::string asset;
    bool shown;
    int dye;
  };
  std::vector<HairJob> hair;
  // Base hair is on unless the look says exactly false. It is loaded and attached even when it
  // won't be shown; `hair_dome` must be exactly true to make it visible.
  if (look.value("hair_base", Json(true)) != Json(false)) {
    hair.push_back(
        {"avatar-part/hair-base-" + body_kind, look.value("hair_dome", Json(false)) == Json(true), -1});
  }
  if (look.value("hair", Json()).is_string() && !look["hair"].get<std::string>().empty()) {
    int dye = -1;
    if (look.value("hair_c", Json()).is_number()) {
      double c = look["hair_c"].get<double>();
      // The test is on the number before truncation: 11.9 passes and gives 11, 12 is refused, and
      // so is -0.5, which would otherwise truncate to 0.
      if (c >= 0.0 && c < 12.0) dye = static_cast<int>(c);
    }
    hair.push_back(
        {fmt::format("avatar-part/hair-{}-{}", look["hair"].get<std::string>(), body_kind), true, dye});
  }
  for (const HairJob& job : hair) {
    qv::Task<std::optional<LoadedModel>> load = load_gd(job.asset, true);
    std::optional<LoadedModel> h = co_await std::move(load);
    if (!weak) co_return nullptr;
    if (!h || !h->root) continue;
    MeshInstance3D* mesh = first_of<MeshInstance3D>(*h->root);
    if (!mesh) continue;
    const int hnode = h->state->find_node(mesh->name());
    const Json& extras = hnode >= 0 ? h->state->node_extras(hnode) : no_extras();
    std::string bone = extras.is_object() && extras.value("bone", Json()).is_string()
                           ? extras["bone"].get<std::string>()
                           : "Head";
    // Without the bone there is nothing to hang the hair on, so this piece is skipped.
    if (skel->find_bone(bone) < 0) continue;
    auto* at = skel->add_child(std::make_unique<qv::scene3d::BoneAttachment3D>("Hair_" + mesh->name()));
    at->set_bone_name(bone);
    // The hair mesh is hung on one bone through the attachment, not skinned like a garment. The
    // rest of the loaded scene is freed with `h`.
    auto owned = mesh->parent()->remove_child(mesh);
    auto* moved = static_cast<MeshInstance3D*>(at->add_child_node(std::move(owned)));
    moved->set_position(glm::vec3(0.0f));
    moved->set_rotation(glm::quat(1, 0, 0, 0));
    moved->set_scale(glm::vec3(1.0f));
    at->set_visible(job.shown);
    dielectric(*moved, 0.6f);
    if (job.dye >= 0) {
      // The private copy `dielectric` just set, so dyeing does not touch the file's material. Null
      // when there was no standard material, and the hair then stays undyed.
      auto* mat = dynamic_cast<StandardMaterial*>(moved->surface_override_material(0));
      auto image = hair_image(*h->state);
      if (mat && image) {
        // Reduced to lightness, so the texture gives the strands' light and dark and the albedo
        // alone gives the hue.
        qv::render::TextureImage l8 = image->to_l8();
        l8.make_mip_levels();
        mat->set_albedo_texture(
            qv::render::Texture::create(std::move(l8), {qv::render::TextureFilter::Trilinear}));
        glm::vec3 rgb = hair_rgb(extras);
        // The luminance of the texture's reference colour, in linear light. The fallback grey 128
        // gives (128/255)^2.2, about 0.22. Dividing the wanted colour by it cancels the texture's
        // own darkness, so a texel of that luminance comes out near the chosen shade.
        double ref = 0.0;
        const double w[3] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c)
          ref += w[c] * std::pow(rgb[c] / 255.0, 2.2);
        // Keeps black or nearly black hair from dividing by zero; the colour is raised at most a
        // hundredfold.
        ref = std::max(ref, 0.01);
        const std::uint32_t colour = HAIR_COLORS[static_cast<std::size_t>(job.dye)];
        qv::render::Color lin = qv::render::srgb_to_linear(srgb_of(colour));
        qv::render::Color out = qv::render::linear_to_srgb(
            qv::render::Color{static_cast<float>(lin.r / ref), static_cast<float>(lin.g / ref),
                              static_cast<float>(lin.b / ref), 1.0f});
        mat->set_albedo(out);
        events.push_back(fmt::format("hair dye {:06x} lumRef={:.3f}", colour, ref));
      }
    }
  }

  // Face atlas.
  std::shared_ptr<qv::render::Texture> atlas;
  // The atlas is optional: with no URL, or bytes that give no texture, it stays null and the body
  // is still built, with `Face` told there is none.
  if (DollSkin::supported(body_kind)) {
    const std::vector<std::string> roles = {"face"};
    std::string face_url = weak->url(body_asset, roles);
    if (!face_url.empty()) {
      qv::Task<std::string> fetch = weak->fetch_file(std::move(face_url));
      std::string bytes = co_await std::move(fetch);
      if (!weak) co_return nullptr;
      atlas = DollSkin::atlas_from_bytes(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    events.push_back(std::string("atlas=") + (atlas ? "ok" : "חסר"));
  }

  // Runs after the garment loop because it needs every mask at once.
  if (body_mesh)
    rebuild_body(*body_mesh, *skel, *body->state, masks, body_kind,
                 DollSkin::skin_hex(look.value("skin", Json())), atlas);

  // A null player does not fail the build; the log line marks it "NONE" and the doll is returned
  // without it.
  qv::Task<qv::scene3d::AnimationPlayer*> clips = Clips::attach_live(*root, *this);
  qv::scene3d::AnimationPlayer* player = co_await std::move(clips);
  if (!weak) co_return nullptr;
  events.push_back("clips=" + clip_source + " " + (player ? "" : "NONE"));
  co_return root;
}

// Drops the triangles the masks cover, sorts the rest into head and body, then tries the skin
// material on one joined surface. If a piece of that is missing or fails, it falls back to plain
// materials on two surfaces.
void Doll::rebuild_body(MeshInstance3D& node, const Skeleton3D& skel, const qv::io::GltfDocument& doc,
                        const std::vector<HideMask>& masks, const std::string& body_kind, std::uint32_t skin,
                        std::shared_ptr<qv::render::Texture> atlas) {
  // With no matching node in the document or nothing to draw, the body just gets a matt material;
  // masks are not applied, and `hidden_tris` and the closing log line are skipped.
  if (doc.find_node(node.name()) < 0 || !node.mesh() || node.mesh()->surface_count() == 0) {
    dielectric(node, 0.5f);
    return;
  }
  const Mesh& mesh = *node.mesh();
  MeshData data = mesh.data();
  const std::size_t verts = data.positions.size();
  const auto tris = surface_indices(mesh, 0);
  const int n = static_cast<int>(tris.size() / 3);

  // Joints and weights channels, and which joints are the head's.
  const qv::render::MeshChannel* joints = nullptr;
  const qv::render::MeshChannel* weights = nullptr;
  for (const auto& c : data.custom) {
    if (c.name == qv::render::JOINTS_CHANNEL) joints = &c;
    if (c.name == qv::render::WEIGHTS_CHANNEL) weights = &c;
  }
  std::vector<std::string> joint_names;
  if (node.skin()) {
    for (const auto& b : node.skin()->binds) {
      // An unusable bone still gets an empty name, to keep names in step with the binds that joint
      // values index.
      joint_names.push_back(b.bone >= 0 && b.bone < skel.bone_count() ? skel.bone_name(b.bone)
                                                                      : std::string());
    }
  }
  // The channels are flat lists with an equal number of influences per vertex, so the length must
  // divide exactly; otherwise no head is told apart and all visible triangles count as body.
  const bool joints_known = joints && weights && verts > 0 && !joint_names.empty() &&
                            joints->values.size() == weights->values.size() &&
                            joints->values.size() % verts == 0 && !joints->values.empty();
  std::vector<float> head_w(verts, 0.0f);
  if (joints_known) {
    // Named once per joint, not once per influence: the body has thousands of vertices and a few dozen
    // joints.
    std::vector<char> head_joint(joint_names.size());
    for (std::size_t i = 0; i < joint_names.size(); ++i) {
      const std::string& name = joint_names[i];
      head_joint[i] = name == "Head" || name == "headfront" || name == "head_end";
    }
    const std::size_t per = joints->values.size() / verts;
    for (std::size_t v = 0; v < verts; ++v) {
      for (std::size_t k = 0; k < per; ++k) {
        float j = joints->values[v * per + k];
        // Written as a negation so that NaN is skipped too, before the value is cast to an index.
        if (!(j >= 0.0f) || j >= static_cast<float>(joint_names.size())) continue;
        // Head influences add up: 0.4 on "Head" and 0.2 on "head_end" make 0.6, which passes the
        // 0.5 test below.
        if (head_joint[static_cast<std::size_t>(j)]) head_w[v] += weights->values[v * per + k];
      }
    }
  }
  std::vector<std::uint32_t> rest, head;
  int hidden = 0;
  // `t` is the triangle's number in the original first surface, the numbering masks use, so
  // covering is tested before the triangles are regrouped.
  for (int t = 0; t < n; ++t) {
    bool covered = false;
    for (const HideMask& m : masks)
      covered = covered || (t < m.triangles() && m.covers(t));
    if (covered) {
      ++hidden;
      continue;
    }
    const std::uint32_t a = tris[3 * t], b = tris[3 * t + 1], c = tris[3 * t + 2];
    // All three corners must be mostly on the head, so triangles across the neck line go to the
    // body.
    const bool is_head = joints_known && a < verts && b < verts && c < verts && head_w[a] > 0.5f &&
                         head_w[b] > 0.5f && head_w[c] > 0.5f;
    (is_head ? head : rest).insert((is_head ? head : rest).end(), {a, b, c});
  }

  auto base = standard_of(node);
  const BodySkin* bs = DollSkin::body(body_kind);
  // The order matters: the parameter must exist, then have the texture type, before its pointer is
  // read and tested for null.
  bool skin_road = bs && base && base->has_param("u_albedo_tex") &&
                   base->param_as<std::shared_ptr<qv::render::Texture>>("u_albedo_tex") &&
                   *base->param_as<std::shared_ptr<qv::render::Texture>>("u_albedo_tex") && joints_known;
  if (skin_road) {
    auto start = std::chrono::steady_clock::now();
    // Given all of the surface's triangles, covered ones included, and works on the copy in
    // `data`, so the node's mesh is unchanged if this road is given up.
    int changed = DollSkin::smooth_normals(data.positions, data.normals, tris, bs->height, 0.8f, 1.08f);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    events.push_back(fmt::format("נורמלים חלקים בלסת: {} קודקודים, {} מ\"ש", changed, ms));
    auto attr =
        DollSkin::custom_attr({data.positions, joints->values, weights->values}, joint_names, bs->height);
    if (attr.empty()) {
      skin_road = false;
    } else {
      qv::render::MeshChannel skin_ch{"skin_attr", 4, {}};
      skin_ch.values.reserve(verts * 4);
      for (const glm::vec4& v : attr)
        skin_ch.values.insert(skin_ch.values.end(), {v.x, v.y, v.z, v.w});
      qv::render::MeshChannel shrink{"shrink", 1, {}};
      for (float w : head_w)
        shrink.values.push_back(1.0f - smoothstep(0.25f, 0.75f, w));
      // Keep the skinning channels; the skin values go after them.
      std::vector<qv::render::MeshChannel> custom;
      for (auto& c : data.custom) {
        if (c.name == qv::render::JOINTS_CHANNEL || c.name == qv::render::WEIGHTS_CHANNEL)
          custom.push_back(c);
      }
      custom.push_back(std::move(skin_ch));
      custom.push_back(std::move(shrink));
      data.custom = std::move(custom);
      auto material = DollSkin::make_material(base.get(), body_kind, skin, -0.6f, atlas);
      data.indices = rest;
      data.indices.insert(data.indices.end(), head.begin(), head.end());
      data.surfaces = {{"body", 0, static_cast<std::uint32_t>(data.indices.size()), material}};
      // A missing material is turned into a failed result, so it and a failed mesh share the
      // fallback below.
      auto made = material ? Mesh::create(std::move(data))
                           : qv::Result<std::shared_ptr<Mesh>>(qv::fail("no skin shader"));
      if (made) {
        node.set_mesh(*made);
        // Overrides left from the old mesh would win over the materials of the new surfaces.
        for (int s = 0; s < node.surface_override_count(); ++s)
          node.set_surface_override_material(s, nullptr);
        // `Face` shares the very material the new surface uses. On the fallback road no `Face` is
        // made.
        face = std::make_unique<Face>(std::vector<std::shared_ptr<qv::render::ShaderMaterial>>{material},
                                      atlas != nullptr);
      } else {
        skin_road = false;
        data = mesh.data();
      }
    }
  }
  if (!skin_road) {
    // Starts again from the node's own mesh, as `data` may have been moved away or carry the
    // changed normals and channels of the skin road.
    data = node.mesh()->data();
    std::vector<qv::render::MeshSurface> surfaces;
    std::vector<std::uint32_t> indices;
    // Two separate copies, because the body alone is drawn in by 0.6 while the head keeps its
    // size. Both come from the same source, so testing one for null covers the other.
    auto body_mat = standard_of(node);
    auto head_mat = standard_of(node);
    if (body_mat) {
      body_mat->set_metallic(0.0f);
      body_mat->set_roughness(0.5f);
      body_mat->set_grow(-0.6f);
      head_mat->set_metallic(0.0f);
      head_mat->set_roughness(0.5f);
    }
    // An empty group gets no surface at all.
    if (!rest.empty()) {
      surfaces.push_back({"body", 0, static_cast<std::uint32_t>(rest.size()), body_mat});
      indices = rest;
    }
    if (!head.empty()) {
      // The head starts where the body's indices end, so this is read before they are appended:
      // 300 body indices and 60 head ones give ranges 0 to 299 and 300 to 359.
      surfaces.push_back({"head", static_cast<std::uint32_t>(indices.size()),
                          static_cast<std::uint32_t>(head.size()), head_mat});
      indices.insert(indices.end(), head.begin(), head.end());
    }
    data.indices = std::move(indices);
    data.surfaces = std::move(surfaces);
    // If this fails as well, the node keeps the mesh and materials it had.
    if (auto made = Mesh::create(std::move(data))) {
      node.set_mesh(*made);
      for (int s = 0; s < node.surface_override_count(); ++s)
        node.set_surface_override_material(s, nullptr);
    }
  }
  hidden_tris = hidden;
  events.push_back(fmt::format("body hidden={}/{} head={} skin={}", hidden, n, head.size() / 3, skin_road));
}

}  // namespace qavrin::doll

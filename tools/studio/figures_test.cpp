// The figures as the studio writes and publishes them: read back from the files (through tinygltf's reader,
// as the app's importer sees them) and from the published manifest.
#include <gtest/gtest.h>

#include <tiny_gltf.h>  // configured by the engine's one implementation, which qv_io brings

#include <glm/geometric.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/render/image.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/mesh_fingerprint.h"
#include "tools/content_publish.h"
#include "tools/studio/clips.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/figures.h"
#include "tools/studio/studio.h"

namespace qavrin::studio {
namespace {

namespace fs = std::filesystem;
using qv::Json;

// The suite's tree and the repeat run in TheSameSeedGivesTheSameBytes both use this list, so their
// two snapshots hold the same kinds of files and can be compared.
const std::vector<std::string> GENERATED = {"figures", "clips", "placeholders"};

// Reads each regular file under a folder into memory, keyed by its path relative to that folder,
// so trees in different places can be compared key by key. A file that cannot be read counts as
// empty.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      out[fs::relative(e.path(), root).string()] = qv::io::read_file(e.path()).value_or("");
  }
  return out;
}

// mkdtemp replaces the X's inside the buffer it is given, so the pattern has to be a writable
// string, and the path is built from it only after the call. An empty path means that no folder
// was made.
fs::path make_temp(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("qavrin-") + tag + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// The studio's figures made and published once for the whole suite.
class Figures : public testing::Test {
 protected:
  // The order matters: the run writes the studio tree, publishing turns that tree into the content
  // host's, and the manifest can be named only once publishing has returned its path. An ASSERT
  // here leaves the function early, with the manifest still unset.
  static void SetUpTestSuite() {
    root = make_temp("figures");
    ASSERT_FALSE(root.empty());
    auto ran = run(root / "studio", GENERATED, {});
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    auto published = tools::publish_content(root / "studio", root / "cdn");
    ASSERT_TRUE(published.has_value()) << published.error().message;
    manifest = Json::parse(qv::io::read_file(root / "cdn" / published->manifest).value_or("{}"));
  }
  // The folder goes only after the last test, because the tests read files from it as they need
  // them.
  static void TearDownTestSuite() { fs::remove_all(root); }

  // The bytes of an asset's file for a role, as the content host serves them.
  static std::string file_of(const std::string& asset, const std::string& role) {
    // A release lists its files by role, each with a name and an extension. A role whose "h" is
    // "abc" and whose "e" is "glb" is read from cdn/f/abc.glb. An unreadable file comes back as an
    // empty string, which the callers' checks then catch.
    const Json& rel = release(asset);
    const Json& f = rel["f"][role];
    return qv::io::read_file(root / "cdn" / "f" /
                             (f["h"].get<std::string>() + "." + f["e"].get<std::string>()))
        .value_or("");
  }
  // Takes two steps: the asset's "cur" names a release, and that name is the key into "releases".
  // The result refers into the shared manifest, so it stays good as long as the suite does. The
  // asset must be in the manifest.
  static const Json& release(const std::string& asset) {
    return manifest["releases"][manifest["assets"][asset]["cur"].get<std::string>()];
  }

  // Static, since gtest makes a new fixture object for each test while the tree and the manifest
  // are made once. The tests only read them, so their order does not matter.
  static inline fs::path root;
  static inline Json manifest;
};

// Reports success without decoding anything, so loading a model does not depend on its pictures
// and their pixels stay unread. These tests look only at geometry, skins and animations.
bool accept_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                  int, void*) {
  return true;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. After a failed read the
// caller still gets a model, perhaps an empty one, and its own checks go on from there.
tinygltf::Model load(const std::string& glb) {
  tinygltf::TinyGLTF reader;
  reader.SetImageLoader(accept_image, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  EXPECT_TRUE(reader.LoadBinaryFromMemory(&model, &err, &warn,
                                          reinterpret_cast<const unsigned char*>(glb.data()),
                                          static_cast<unsigned>(glb.size())))
      << err;
  return model;
}

// An accessor's elements as floats (or integers widened), in the file's own order.
std::vector<float> read_floats(const tinygltf::Model& m, int accessor) {
  // glTF marks an unset index with -1. Cast to size_t it becomes huge, so at() throws instead of
  // reading outside the list.
  const tinygltf::Accessor& a = m.accessors.at(static_cast<std::size_t>(accessor));
  const tinygltf::BufferView& v = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
  const auto& data = m.buffers.at(static_cast<std::size_t>(v.buffer)).data;
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  // A stride of zero means that the elements are tightly packed, so the element's own size is the
  // step: 3 components of 4 bytes give 12 for a float position.
  const std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(comps * size);
  std::vector<float> out;
  for (std::size_t i = 0; i < a.count; ++i) {
    for (int c = 0; c < comps; ++c) {
      // The view's and the accessor's offsets both count. In a packed float position, component 1
      // of element 2 lies 2 * 12 + 1 * 4 = 28 bytes past them.
      const unsigned char* p =
          data.data() + v.byteOffset + a.byteOffset + i * stride + static_cast<std::size_t>(c * size);
      // Only the three component types below are read; another type leaves 0. Integers keep their
      // raw value, without normalising, and a float holds them exactly up to 16,777,216, which
      // bounds the vertex indices that can pass through here.
      float f = 0;
      if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) std::memcpy(&f, p, 4);
      if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        f = static_cast<float>(*reinterpret_cast<const std::uint32_t*>(p));
      if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        f = *reinterpret_cast<const std::uint16_t*>(p);
      out.push_back(f);
    }
  }
  return out;
}

// Flat arrays: vertex i has its x, y and z at positions 3 * i to 3 * i + 2, and each three indices
// make one triangle.
struct Surface {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
};

// The primitive must have positions and be indexed, as both lookups throw otherwise. Indices make
// the round trip through float and back.
Surface surface_of(const tinygltf::Model& m, const tinygltf::Primitive& p) {
  Surface s;
  s.positions = read_floats(m, p.attributes.at("POSITION"));
  for (float i : read_floats(m, p.indices))
    s.indices.push_back(static_cast<std::uint32_t>(i));
  return s;
}

// The first node that carries a mesh, or null when there is none. The pointer leads into the
// model, so the model must outlive it.
const tinygltf::Node* mesh_node(const tinygltf::Model& m) {
  for (const tinygltf::Node& n : m.nodes) {
    if (n.mesh >= 0) return &n;
  }
  return nullptr;
}

// The "base" hair is not among the styles, so it is put in front of them.
std::vector<std::string> hair_ids(std::string_view body) {
  std::vector<std::string> ids = {"avatar-part/" + hair_asset_name(body, "base")};
  for (std::string_view s : hair_styles())
    ids.push_back("avatar-part/" + hair_asset_name(body, s));
  return ids;
}

// Builds the full list of expected assets from the studio's own key lists, then checks each one's
// release in the manifest: its id, contract and number, its files and its meta.
TEST_F(Figures, EveryAssetIsPublishedWithItsRolesAndMeta) {
  struct Expect {
    std::string id;
    std::vector<std::string> roles;
  };
  std::vector<Expect> expected;
  for (std::string_view body : {GIRL_BODY, BOY_BODY}) {
    // Only the girl's body is expected to have a second file, under the role "face".
    expected.push_back({body_asset_id(body), body == GIRL_BODY ? std::vector<std::string>{"gd", "face"}
                                                               : std::vector<std::string>{"gd"}});
    for (std::string_view key : garment_keys())
      expected.push_back({"avatar-part/" + garment_node_name(body, key), {"gd"}});
    for (const std::string& id : hair_ids(body))
      expected.push_back({id, {"gd"}});
  }
  for (std::string_view f : clip_files())
    expected.push_back({"clips/" + std::string(f), {"gd"}});
  // For each of two bodies there is 1 body, 18 garments and 5 hairs, and then come 5 clip files: 2
  // * 24 + 5 = 53. The fixed number catches a key list that shrinks, which the loop below could
  // not notice.
  ASSERT_EQ(expected.size(), 2u * (1 + 18 + 5) + 5);

  for (const Expect& e : expected) {
    SCOPED_TRACE(e.id);
    // Has to come before release(), which looks the asset up without checking that it is there.
    ASSERT_TRUE(manifest["assets"].contains(e.id));
    const Json& rel = release(e.id);
    EXPECT_EQ(rel["a"], e.id);
    EXPECT_EQ(rel["c"], "skel-1");
    EXPECT_EQ(rel["q"], FIGURE_RELEASE);
    for (const std::string& role : e.roles)
      EXPECT_FALSE(file_of(e.id, role).empty()) << role;
    // Together with the loop above this makes the roles exact: each expected one has bytes, and
    // there are no others.
    EXPECT_EQ(rel["f"].size(), e.roles.size());
    const Json& m = rel["m"];
    // Clip releases describe clips instead of mesh nodes, so the geometry checks below do not
    // apply to them.
    if (e.id.starts_with("clips/")) {
      EXPECT_FALSE(m["clips"].empty());
      continue;
    }
    ASSERT_TRUE(m["gd"]["nodes"].is_array());
    ASSERT_EQ(m["gd"]["nodes"].size(), 1u);
    const Json& node = m["gd"]["nodes"][0];
    EXPECT_TRUE(node["n"].is_string() && node["t"].get<int>() > 0 &&
                node["fp"].get<std::string>().size() == 32);
    // A body has a single node, so the file's total and that node's triangle count must agree.
    if (e.id.starts_with("character/")) {
      EXPECT_EQ(m["gd"]["tris"], node["t"]);
    }
    if (e.id.find("/wd2-") != std::string::npos) {
      // The prefix "avatar-part/wd2-" is 16 characters long, and the body's name runs from there
      // to the next hyphen. In "avatar-part/wd2-abc-tee" that hyphen is at 19, so 3 characters are
      // taken: "abc". A body name with a hyphen in it would be cut short.
      const std::string body = e.id.substr(std::string("avatar-part/wd2-").size(), e.id.find('-', 16) - 16);
      EXPECT_EQ(m["forBody"], body_release_id(body));
      // Being well formed is not enough: the release that the garment was made for must itself be
      // published.
      EXPECT_TRUE(manifest["releases"].contains(m["forBody"].get<std::string>()));
    }
  }
  // These marks, in seconds, belong to the motion itself: FigureClips looks for the crouch at 1.4
  // and for the hips back at rest height at 3.0.
  const Json& jump = release("clips/clips-a")["m"]["jumpFlat"];
  EXPECT_EQ(jump["launch"], 1.4);
  EXPECT_EQ(jump["touch"], 2.25);
  EXPECT_EQ(jump["end"], 3.0);
}

// Works out each model's fingerprint again from the geometry in the published file and compares it
// with the one the manifest states, so the two cannot drift apart. The garments' masks are held
// against the body's triangle count from its own release.
TEST_F(Figures, EveryModelsFingerprintsAndEveryGarmentsMaskFitTheirBody) {
  for (std::string_view body : {GIRL_BODY, BOY_BODY}) {
    const Json& body_meta = release(body_asset_id(body))["m"];
    const int body_tris = body_meta["gd"]["tris"];
    std::vector<std::string> ids = {body_asset_id(body)};
    for (std::string_view key : garment_keys())
      ids.push_back("avatar-part/" + garment_node_name(body, key));
    for (const std::string& id : hair_ids(body))
      ids.push_back(id);
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      const tinygltf::Model model = load(file_of(id, "gd"));
      const tinygltf::Node* node = mesh_node(model);
      ASSERT_NE(node, nullptr);
      const Surface s =
          surface_of(model, model.meshes[static_cast<std::size_t>(node->mesh)].primitives.at(0));
      // The mesh is handed over as a span of one surface. This local name hides the filesystem
      // alias for the rest of the loop body.
      const FingerprintSurface fs{s.positions, s.indices};
      const MeshFingerprint fp = mesh_fingerprint(std::span(&fs, 1));
      const Json& entry = release(id)["m"]["gd"]["nodes"][0];
      EXPECT_EQ(entry["n"], node->name);
      EXPECT_EQ(entry["t"], fp.tris);
      EXPECT_EQ(entry["fp"], fp.fp);
      // Only garments carry a hide mask; the body and the hairs are done here.
      if (id.find("/wd2-") == std::string::npos) continue;
      ASSERT_TRUE(node->extras.Has("hideMask") && node->extras.Has("hideMaskN"));
      // A mask speaks of triangles by number, so it fits only a body with exactly this many. A
      // body remade with another count needs its garments made again.
      EXPECT_EQ(node->extras.Get("hideMaskN").GetNumberAsInt(), body_tris);
      // Starts empty and is filled by decode, which is told the body's count.
      HideMask mask(0);
      EXPECT_TRUE(HideMask::decode(node->extras.Get("hideMask").Get<std::string>(), body_tris, mask));
      EXPECT_GT(mask.count(), 0);
      EXPECT_EQ(model.skins.size(), 1u);
    }
  }
}

// The distance along `dir` from `from` to the nearest triangle of the surface, or a large value.
float ray_distance(glm::vec3 from, glm::vec3 dir, const Surface& s) {
  // Returned unchanged when nothing is hit, so a miss fails an upper limit on the distance.
  float best = 1e9f;
  auto vertex = [&](std::uint32_t i) {
    return glm::vec3(s.positions[3 * i], s.positions[3 * i + 1], s.positions[3 * i + 2]);
  };
  // The bound t + 2 keeps a last incomplete triple from being read past the end.
  for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3) {
    const glm::vec3 a = vertex(s.indices[t]), b = vertex(s.indices[t + 1]), c = vertex(s.indices[t + 2]);
    // The Möller–Trumbore test: it solves from + d * dir = a + u * e1 + v * e2 for d, u and v by
    // Cramer's rule, without first finding the triangle's plane.
    const glm::vec3 e1 = b - a, e2 = c - a, p = glm::cross(dir, e2);
    const float det = glm::dot(e1, p);
    // A determinant near zero means that the ray runs along the triangle's plane or that the
    // triangle has no area, and the divisions below would blow up. The sign is not looked at, so
    // triangles count from both sides.
    if (std::abs(det) < 1e-9f) continue;
    const glm::vec3 q = from - a;
    const float u = glm::dot(q, p) / det;
    // The hit lies inside the triangle only if u and v are not negative and their sum is at most
    // 1.
    if (u < 0 || u > 1) continue;
    const glm::vec3 r = glm::cross(q, e1);
    const float v = glm::dot(dir, r) / det;
    if (v < 0 || u + v > 1) continue;
    const float d = glm::dot(e2, r) / det;
    // d is measured in lengths of dir, so dir must be a unit vector for the result to be in the
    // surface's units. Hits behind the start are dropped.
    if (d > 0 && d < best) best = d;
  }
  return best;
}

// For each garment, decodes the mask from the file's extras and shoots rays out of a sample of the
// body triangles it hides, towards the garment's own surface.
TEST_F(Figures, HideMasksCoverOnlyBodyTrianglesUnderTheGarment) {
  for (std::string_view body : {GIRL_BODY, BOY_BODY}) {
    const tinygltf::Model bm = load(file_of(body_asset_id(body), "gd"));
    const Surface bs = surface_of(bm, bm.meshes.at(0).primitives.at(0));
    const int body_tris = static_cast<int>(bs.indices.size() / 3);
    for (std::string_view key : garment_keys()) {
      SCOPED_TRACE(std::string(body) + " " + std::string(key));
      const tinygltf::Model gm = load(file_of("avatar-part/" + garment_node_name(body, key), "gd"));
      const tinygltf::Node* node = mesh_node(gm);
      const Surface gs = surface_of(gm, gm.meshes.at(static_cast<std::size_t>(node->mesh)).primitives.at(0));
      HideMask mask(0);
      ASSERT_TRUE(HideMask::decode(node->extras.Get("hideMask").Get<std::string>(), body_tris, mask));
      // A sample of the hidden triangles: straight out of each, the garment lies within a few centimetres.
      const int step = std::max(1, mask.count() / 40);
      int seen = 0, checked = 0;
      for (int t = 0; t < body_tris; ++t) {
        // The counter moves only for hidden triangles, because the || stops at the ones the mask
        // leaves visible. The sample is therefore spread over the hidden ones alone.
        if (!mask.covers(t) || seen++ % step) continue;
        auto p = [&](int k) {
          const std::uint32_t i = bs.indices[static_cast<std::size_t>(3 * t + k)];
          return glm::vec3(bs.positions[3 * i], bs.positions[3 * i + 1], bs.positions[3 * i + 2]);
        };
        const glm::vec3 centre = (p(0) + p(1) + p(2)) / 3.0f;
        // The outward direction comes from the winding, so it relies on the body's triangles
        // running counter-clockwise seen from outside.
        const glm::vec3 out = glm::normalize(glm::cross(p(1) - p(0), p(2) - p(0)));
        // The ray starts 0.05 under the skin so that cloth lying right on it is still ahead of the
        // start. The limit of 5 then allows about 4.95 above the skin.
        EXPECT_LT(ray_distance(centre - out * 0.05f, out, gs), 5.0f) << "body triangle " << t;
        ++checked;
      }
      // Without this a mask that hid next to nothing would pass, as no ray would have been tried.
      EXPECT_GT(checked, 5);
    }
  }
}

// Checks one body and one garment, the latter on the other body, so both kinds of file and both
// rigs are seen.
TEST_F(Figures, SkinsBindEveryJointAtItsRestPlaceUnderACentimetreArmature) {
  for (const std::string& id :
       {body_asset_id(GIRL_BODY), "avatar-part/" + garment_node_name(BOY_BODY, "jacket")}) {
    SCOPED_TRACE(id);
    const tinygltf::Model m = load(file_of(id, "gd"));
    ASSERT_EQ(m.skins.size(), 1u);
    // glTF nodes name their children but not their parent, so the links are turned round here for
    // the walk upwards below. Roots keep -1, which ends that walk.
    std::vector<int> parent(m.nodes.size(), -1);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      for (int c : m.nodes[i].children)
        parent[static_cast<std::size_t>(c)] = static_cast<int>(i);
    }
    const tinygltf::Node& armature = m.nodes.at(static_cast<std::size_t>(m.scenes.at(0).nodes.at(0)));
    EXPECT_EQ(armature.name, "Armature");
    // The joints are in centimetres and this scale brings them to glTF's metres: 130 becomes 1.3.
    EXPECT_EQ(armature.scale, (std::vector<double>{0.01, 0.01, 0.01}));
    const std::vector<float> ibm = read_floats(m, m.skins[0].inverseBindMatrices);
    const std::vector<int>& joints = m.skins[0].joints;
    ASSERT_EQ(ibm.size(), joints.size() * 16);
    for (std::size_t j = 0; j < joints.size(); ++j) {
      glm::vec3 at(0);  // the joint's rest place in the armature's space
      // Adds up translations from the joint to just below the armature, whose scale must stay out
      // of the sum. Rotations are not looked at, so the check holds for a rig whose rest pose has
      // none.
      for (int n = joints[j]; n >= 0 && m.nodes[static_cast<std::size_t>(n)].name != "Armature";
           n = parent[static_cast<std::size_t>(n)]) {
        const auto& t = m.nodes[static_cast<std::size_t>(n)].translation;
        if (t.size() == 3) at += glm::vec3(t[0], t[1], t[2]);
      }
      // The matrices are stored column by column, so numbers 12 to 14 are the translation. The
      // inverse of a plain move is the opposite move: a joint resting at y = 60 needs -60 in
      // number 13.
      EXPECT_NEAR(ibm[j * 16 + 12], -at.x, 1e-3f);
      EXPECT_NEAR(ibm[j * 16 + 13], -at.y, 1e-3f);
      EXPECT_NEAR(ibm[j * 16 + 14], -at.z, 1e-3f);
    }
    if (id.starts_with("character/")) {
      const std::vector<float> weights = read_floats(m, m.meshes[0].primitives[0].attributes.at("WEIGHTS_0"));
      // Each vertex has four weights in a row, so the step is 4 and v / 4 is the vertex named on
      // failure. Weights that do not sum to 1 would shrink or stretch the skin.
      for (std::size_t v = 0; v < weights.size(); v += 4) {
        ASSERT_NEAR(weights[v] + weights[v + 1] + weights[v + 2] + weights[v + 3], 1.0f, 1e-4f) << v / 4;
      }
    }
  }
}

TEST_F(Figures, EveryClipsTracksNameBonesThatExistAndTheNamedClipsAreThere) {
  const std::vector<std::string> bones = body_bone_names();
  const std::set<std::string> known(bones.begin(), bones.end());
  // The least each file must hold: further clips are allowed, but a missing name fails.
  const std::map<std::string, std::vector<std::string>> wanted = {
      {"clips-a", {"stand", "walk", "run", "jumpFlat", "jump", "fall", "cheer", "walkD", "runD"}},
      {"clips-fix", {"walk", "run", "walkD", "runD"}},
      {"clips-swim", {"swimFwd", "swimIdle"}},
      {"clips-breast", {"swimBreast", "swimTread"}},
      {"clips-talk",
       {"talkA", "talkB", "talkC", "talkD", "talkE", "talkF", "explainA", "explainB", "explainC", "explainD",
        "explainE", "explainF", "explainNod"}},
  };
  for (const auto& [file, names] : wanted) {
    SCOPED_TRACE(file);
    const tinygltf::Model m = load(file_of("clips/" + file, "gd"));
    EXPECT_TRUE(m.meshes.empty() && m.skins.empty()) << "a clip file carries no body";
    std::set<std::string> have;
    for (const tinygltf::Animation& a : m.animations) {
      have.insert(a.name);
      EXPECT_FALSE(a.channels.empty()) << a.name;
      for (const tinygltf::AnimationChannel& c : a.channels) {
        // A channel is tied to its bone by the target node's name, so a name that the body does
        // not have would drive nothing.
        EXPECT_TRUE(known.contains(m.nodes.at(static_cast<std::size_t>(c.target_node)).name)) << a.name;
        // This file may only turn bones; a translation or scale channel in it fails.
        if (file == "clips-fix") {
          EXPECT_EQ(c.target_path, "rotation");
        }
      }
    }
    for (const std::string& n : names)
      EXPECT_TRUE(have.contains(n)) << n;
  }
  // The doll scales the hips' travel by its body: hips rest height / 40.19 x 0.93 brings the clip's hips
  // back to the body's own height.
  const tinygltf::Model a = load(file_of("clips/clips-a", "gd"));
  const Body body = make_body(GIRL_BODY, 0.3f);
  // The rig's first bone is taken as the hips. With hips at 60 and the reference at 40.19 the
  // factor is 60 / 40.19 * 0.93 = 1.388, so the clip's hips should stand near 43.2, since 43.2 *
  // 1.388 is about 60.
  const float base_k = body.rig.bones.front().local.y / CLIP_HIPS_REF * 0.93f;
  for (const tinygltf::Animation& anim : a.animations) {
    if (anim.name != "walk") continue;
    for (const tinygltf::AnimationChannel& c : anim.channels) {
      if (c.target_path != "translation") continue;
      const std::vector<float> keys =
          read_floats(a, anim.samplers.at(static_cast<std::size_t>(c.sampler)).output);
      // Index 1 is the first key's y. The margin of 2 leaves room for the hips' own movement in a
      // walk. Each translation channel of the clip is held to this, so one on another bone would
      // fail.
      EXPECT_NEAR(keys[1] * base_k, body.rig.bones.front().local.y, 2.0f);
    }
  }
}

// These files are read straight from the studio's pack folder, since they are not looked up
// through the manifest.
TEST_F(Figures, PlaceholdersHoldTheLavaGamesClipsOnSkinnedBodies) {
  for (const char* name : {"character", "bot-g1", "bot-b1"}) {
    SCOPED_TRACE(name);
    const auto bytes =
        qv::io::read_file(root / "studio" / "pack" / "kit" / "placeholder" / (std::string(name) + ".glb"));
    ASSERT_TRUE(bytes.has_value());
    const tinygltf::Model m = load(*bytes);
    std::set<std::string> clips;
    for (const tinygltf::Animation& a : m.animations)
      clips.insert(a.name);
    for (const char* c : {"stand", "walk", "run", "cheer", "fall", "jumpFlat", "jump"})
      EXPECT_TRUE(clips.contains(c)) << c;
    ASSERT_EQ(m.skins.size(), 1u);
    const tinygltf::Node* body = nullptr;
    for (const tinygltf::Node& n : m.nodes) {
      if (n.name == "Body") body = &n;
    }
    ASSERT_NE(body, nullptr);
    // Exactly one skin was asserted above, so 0 is the only index that binds the mesh to it.
    EXPECT_EQ(body->skin, 0);
    // Big enough for the bots' reduced levels of detail.
    EXPECT_GE(
        surface_of(m, m.meshes.at(static_cast<std::size_t>(body->mesh)).primitives.at(0)).indices.size() / 3,
        1500u);
  }
  EXPECT_TRUE(fs::exists(root / "studio" / "pack" / "kit" / "clips_baked.glb"));
}

TEST_F(Figures, TheAppsImporterTakesEveryFileAndTheBakedClips) {
  // Goes through the manifest itself, not the expected list, so any newly published figure, part
  // or clip file is imported here too.
  for (const auto& [id, entry] : manifest["assets"].items()) {
    if (!id.starts_with("character/") && !id.starts_with("avatar-part/") && !id.starts_with("clips/"))
      continue;
    SCOPED_TRACE(id);
    const std::string glb = file_of(id, "gd");
    auto scene =
        qv::scene3d::import_gltf(std::span(reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()));
    ASSERT_TRUE(scene.has_value()) << scene.error().message;
  }
  const auto baked = qv::io::read_file(root / "studio" / "pack" / "kit" / "clips_baked.glb");
  ASSERT_TRUE(baked.has_value());
  auto scene = qv::scene3d::import_gltf(
      std::span(reinterpret_cast<const std::uint8_t*>(baked->data()), baked->size()));
  ASSERT_TRUE(scene.has_value()) << scene.error().message;
  // A dynamic_cast of null gives null, so a missing child and a child of another type both end at
  // the assert below.
  auto* player = dynamic_cast<qv::scene3d::AnimationPlayer*>(scene->root->find_child("AnimationPlayer"));
  ASSERT_NE(player, nullptr);
  for (const char* clip : {"stand", "walk", "run", "jumpFlat", "jump", "fall", "cheer", "walkD", "runD"}) {
    EXPECT_TRUE(player->has_animation(clip)) << clip;
  }
  // The baked clips are in the body's own units: standing hips at the body's hips height.
  const qv::scene3d::Animation* stand = player->animation("stand");
  ASSERT_NE(stand, nullptr);
  // Set when a hips position track is met; without it, a clip lacking such a track would pass the
  // loop with nothing checked.
  bool hips = false;
  for (int t = 0; t < stand->track_count(); ++t) {
    const auto& track = stand->track(t);
    if (track.kind() != qv::scene3d::TrackKind::Position || !track.path().ends_with("Hips")) continue;
    hips = true;
    EXPECT_NEAR(track.key_vec3(0).y, 60.0f, 1.0f);
  }
  EXPECT_TRUE(hips);
}

TEST_F(Figures, TheSameSeedGivesTheSameBytes) {
  const fs::path again = make_temp("figures-again");
  // Three threads are used to show that the bytes do not hang on how the work is shared out. The
  // suite's tree was made with default options, so the seed given here must match the default one.
  ASSERT_TRUE(run(again, GENERATED, {.seed = 1, .threads = 3, .against = {}}).has_value());
  const auto a = snapshot(root / "studio"), b = snapshot(again);
  // Both trees are in memory by now, and removing the folder before the asserts means that a
  // failure leaves nothing behind.
  fs::remove_all(again);
  // Equal counts, and each path of one found in the other, make the two sets of files the same.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [path, bytes] : a) {
    const auto it = b.find(path);
    ASSERT_NE(it, b.end()) << path;
    // Compared inside EXPECT_TRUE so that a difference prints the path and not whole binary files.
    EXPECT_TRUE(it->second == bytes) << path;
  }
}

// A tree that already holds another release 1 of the girl's body gives her body release 2: her garments
// must then be made for that one.
TEST(FigureReleases, GarmentsFollowTheirBodysNumberInTheTree) {
  const fs::path t = make_temp("figures-renumber");
  ASSERT_TRUE(qv::io::make_folders(t / "old"));
  // The content only has to differ from the real body, so that the girl's new body cannot be taken
  // for this release.
  ASSERT_TRUE(qv::io::write_file_atomic(t / "old" / "body.glb", "an older body"));
  const Json old = {
      {"assets",
       {{body_asset_id(GIRL_BODY), {{"contract", "skel-1"}, {"q", 1}, {"files", {{"gd", "body.glb"}}}}}}}};
  ASSERT_TRUE(qv::io::write_file_atomic(t / "old" / "catalogue.json", old.dump()));
  ASSERT_TRUE(tools::publish_content(t / "old", t / "cdn").has_value());

  const std::vector<std::string> figures = {"figures"};
  // The earlier published tree is given as the one to number against; there the girl's release 1
  // is already taken by other bytes.
  ASSERT_TRUE(run(t / "studio", figures, {.against = t / "cdn"}).has_value());
  const Json catalogue = Json::parse(qv::io::read_file(t / "studio" / "catalogue.json").value_or("{}"));
  // The catalogue is already parsed, so the folder can go before anything is checked.
  fs::remove_all(t);
  const Json& assets = catalogue["assets"];
  EXPECT_EQ(assets[body_asset_id(GIRL_BODY)]["q"], 2);
  EXPECT_EQ(assets["avatar-part/" + garment_node_name(GIRL_BODY, "tee")]["meta"]["forBody"],
            body_asset_id(GIRL_BODY) + "@2");
  // The boy's body has no release in the earlier tree, so his garments keep the usual number. This
  // shows that the numbering is done body by body.
  EXPECT_EQ(assets["avatar-part/" + garment_node_name(BOY_BODY, "tee")]["meta"]["forBody"],
            body_release_id(BOY_BODY));
}

// A garment hides only parts of the body it is worn over: never the head, and a top never the legs.
TEST(FigureGarments, MasksHideOnlyThePartsTheGarmentIsWornOver) {
  using enum Part;
  // The torso is in both lists because tops and bottoms both reach the waist.
  const std::vector<Part> top = {Torso, ArmL, ArmR}, bottom = {Torso, LegL, LegR},
                          suit = {Torso, ArmL, ArmR, LegL, LegR};
  // Every garment key needs a row here, because the lookup below uses at() and throws for a key it
  // lacks. A row lists what may be hidden, not what must be.
  const std::map<std::string_view, std::vector<Part>> allowed = {
      {"gloves", {ArmL, ArmR, HandL, HandR, ThumbL, ThumbR}},
      {"hero", suit},
      {"jacket", top},
      {"pants", bottom},
      {"sweater", top},
      {"swims", {Torso}},
      {"rash", top},
      {"rashs", top},
      {"shoes", {LegL, LegR, FootL, FootR}},
      {"socks", {LegL, LegR, FootL, FootR}},
      {"swim", bottom},
      {"wetsuit", suit},
      {"tank", {Torso}},
      {"tee", top},
      {"teet", top},
      {"trunks", bottom},
      {"vest", {Torso}},
      {"vestw", {Torso}},
  };
  const Body body = make_body(GIRL_BODY);
  for (std::string_view key : garment_keys()) {
    SCOPED_TRACE(key);
    const Garment g = make_garment(body, key);
    const std::vector<Part>& ok = allowed.at(key);
    int hidden = 0;
    for (int t = 0; t < body.mesh.triangle_count(); ++t) {
      if (!g.mask.covers(t)) continue;
      ++hidden;
      const Part p = body.triangle_part(t);
      ASSERT_NE(std::find(ok.begin(), ok.end(), p), ok.end()) << "triangle " << t << " of part " << int(p);
    }
    // An empty mask would satisfy the loop above, so a real number of hidden triangles is asked
    // for as well.
    EXPECT_GT(hidden, 20);
  }
}

// Where the clip puts a joint at time t, in the body's centimetres.
glm::vec3 joint_at(const Rig& rig, std::string_view file, std::string_view clip, float t,
                   std::string_view bone) {
  for (const ClipDef& c : clip_file(file)) {
    if (c.name != clip) continue;
    // Poses the whole rig at t and takes the bone's global matrix; its fourth column, index 3, is
    // the joint's position. The bone must exist in the rig, as its index is used directly.
    const auto g = pose_globals(rig, c.pose(rig, t));
    return glm::vec3(g[static_cast<std::size_t>(rig.find(bone))][3]);
  }
  // ADD_FAILURE does not return, so it can be used in a function with a result; the origin is
  // handed back and the caller's comparisons go on.
  ADD_FAILURE() << "no clip " << clip;
  return glm::vec3(0);
}

TEST(FigureClips, MotionsReadAsTheyAreNamed) {
  const Body body = make_body(GIRL_BODY, 0.3f);
  const Rig& r = body.rig;
  auto at = [&](std::string_view clip, float t, std::string_view bone) {
    return joint_at(r, "clips-a", clip, t, bone);
  };
  // A walk swings the arms against the legs: a quarter period in, the left foot leads and the left hand
  // trails.
  const float walk_q = 1.2f / 4, run_q = 0.56f / 4;
  EXPECT_GT(at("walk", walk_q, "LeftFoot").z - at("walk", walk_q, "RightFoot").z, 10.0f);
  EXPECT_LT(at("walk", walk_q, "LeftHand").z, at("walk", walk_q, "RightHand").z - 5.0f);
  // A run's stride is longer than a walk's.
  EXPECT_GT(at("run", run_q, "LeftFoot").z - at("run", run_q, "RightFoot").z,
            at("walk", walk_q, "LeftFoot").z - at("walk", walk_q, "RightFoot").z + 5.0f);
  // A cheer raises both hands above the head's base; a stand keeps them below the shoulders.
  for (float t : {0.0f, 0.3f, 0.7f}) {
    EXPECT_GT(at("cheer", t, "LeftHand").y, at("cheer", t, "Head").y + 10.0f) << t;
    EXPECT_GT(at("cheer", t, "RightHand").y, at("cheer", t, "Head").y + 10.0f) << t;
    EXPECT_LT(at("stand", t, "LeftHand").y, at("stand", t, "LeftArm").y - 20.0f) << t;
  }
  // The jumps share their marks: crouched at take-off (1.4 s); "jump" rises in the air, "jumpFlat" never
  // rises above its first height.
  const float hips0 = at("jumpFlat", 0, "Hips").y;
  EXPECT_LT(at("jumpFlat", 1.4f, "Hips").y, hips0 - 8.0f);
  // 1.82 s is about halfway between take-off at 1.4 and landing at 2.25, near the top of the jump.
  EXPECT_GT(at("jump", 1.82f, "Hips").y, hips0 + 20.0f);
  // Adding 0.05 again and again builds up rounding and may miss 3.0 itself, so the end is checked
  // on its own below.
  for (float t = 0; t <= 3.0f; t += 0.05f)
    EXPECT_LE(at("jumpFlat", t, "Hips").y, hips0 + 1e-3f) << t;
  EXPECT_NEAR(at("jumpFlat", 3.0f, "Hips").y, hips0, 0.05f);
  // Swimming lies forward in the water: the head well ahead of the hips and lower than when standing.
  const glm::vec3 head = joint_at(r, "clips-swim", "swimFwd", 0.3f, "Head"),
                  hips = joint_at(r, "clips-swim", "swimFwd", 0.3f, "Hips");
  EXPECT_GT(head.z - hips.z, 25.0f);
  EXPECT_LT(head.y, at("stand", 0, "Head").y - 20.0f);
}

// Body proportions the skin data and the rig rely on.
TEST(FigureBodies, StandOnTheGroundAtTheRigHeightWithTheSkinDatasColours) {
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    SCOPED_TRACE(kind);
    const Body body = make_body(kind);
    // Start beyond any real height, so the first vertex replaces both.
    float lo = 1e9f, hi = -1e9f;
    for (const glm::vec3& p : body.mesh.positions) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    EXPECT_NEAR(lo, 0.0f, 0.15f);
    EXPECT_NEAR(hi, 130.0f, 0.05f);
    // The skeleton's top must agree with the mesh's, since the height is used from both.
    EXPECT_NEAR(body.rig.global(body.rig.find("head_end")).y, 130.0f, 1e-3f);
    for (const std::string& bone : body_bone_names())
      EXPECT_GE(body.rig.find(bone), 0) << bone;
    // Turns an sRGB byte into linear light, which is how the expected values are given: 225
    // becomes about 0.753, which fits the first one below. Dark values take the straight part of
    // the curve, as 10 does with 0.0392 / 12.92 = 0.003.
    auto lin = [](std::uint8_t c) {
      const float v = static_cast<float>(c) / 255.0f;
      return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    const std::uint8_t* skin = body.colors.skin;
    EXPECT_NEAR(lin(skin[0]), 0.7537f, 0.01f);
    EXPECT_NEAR(lin(skin[1]), 0.5055f, 0.01f);
    EXPECT_NEAR(lin(skin[2]), 0.3975f, 0.01f);
    const std::uint8_t* suit = body.colors.suit;
    // Only the suit's luminance is fixed, with the Rec. 709 weights, so its hue may change as long
    // as its brightness stays.
    EXPECT_NEAR(0.2126f * lin(suit[0]) + 0.7152f * lin(suit[1]) + 0.0722f * lin(suit[2]), 0.5761f, 0.004f);
    for (const Skin4& s : body.mesh.skin)
      EXPECT_NEAR(s.weights.x + s.weights.y + s.weights.z + s.weights.w, 1.0f, 1e-4f);
  }
  // The skin data's face regions (centres in rig metres) land on the front of the girl's head, above the
  // height where the head mask begins (77.5 % of 1.3 m).
  const Body girl = make_body(GIRL_BODY);
  // Given in metres while the mesh is in centimetres, hence the factor of 100. The lowest,
  // 1.03259, is 103.3 cm and clears the limit of 0.775 * 130 = 100.75.
  const glm::vec2 regions[] = {{-0.08369f, 1.12937f}, {0.0835f, 1.1297f}, {0.00024f, 1.03259f}};
  for (const glm::vec2 r : regions) {
    SCOPED_TRACE(r.x);
    bool on_face = false;
    for (std::size_t v = 0; v < girl.mesh.positions.size(); ++v) {
      const glm::vec3 p = girl.mesh.positions[v];
      // One vertex is enough: on the head, within 1.5 cm in both x and y, well forward and facing
      // forward. The last two conditions keep out the back of the head, which has the same x and
      // y.
      on_face = on_face || (girl.vertex_part[v] == Part::Head && std::abs(p.x - r.x * 100) < 1.5f &&
                            std::abs(p.y - r.y * 100) < 1.5f && p.z > 10 && girl.mesh.normals[v].z > 0.5f);
    }
    EXPECT_TRUE(on_face);
    EXPECT_GT(r.y * 100, 0.775f * 130);
  }
}

// The face a doll shows at rest is the body texture's own: through the mesh's UVs, the centre of each eye
// region is dark (the pupil), the mouth region holds the lips, and the back of the head shows only skin.
TEST(FigureFace, TheBodyTextureCarriesTheRestingFaceOnTheFrontOnly) {
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    SCOPED_TRACE(kind);
    const Body body = make_body(kind);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> tex = body_texture_rgba(body, w, h);
    // The clamp matters at the edge: a u of exactly 1 would give x = w, one past the last column.
    // The pointer leads into tex, four bytes to a texel.
    auto texel = [&](glm::vec2 uv) {
      const int x = std::clamp(static_cast<int>(uv.x * static_cast<float>(w)), 0, w - 1);
      const int y = std::clamp(static_cast<int>(uv.y * static_cast<float>(h)), 0, h - 1);
      return &tex[static_cast<std::size_t>((y * w + x) * 4)];
    };
    // The three channel differences may add up to 3, one step each, which allows for rounding in
    // the texture.
    auto is_skin = [&](const std::uint8_t* c) {
      return std::abs(c[0] - body.colors.skin[0]) + std::abs(c[1] - body.colors.skin[1]) +
                 std::abs(c[2] - body.colors.skin[2]) <=
             3;
    };
    // The UV at a point of the head's front: the head vertex nearest to it in (x, y).
    auto front_uv = [&](float x, float y) {
      std::size_t best = 0;
      float best_d = 1e9f;
      for (std::size_t v = 0; v < body.mesh.positions.size(); ++v) {
        const glm::vec3 p = body.mesh.positions[v];
        const float d = std::hypot(p.x - x, p.y - y);
        // The limit on z keeps to the front, as the back of the head has vertices at the same x
        // and y.
        if (body.vertex_part[v] == Part::Head && p.z > 5 && d < best_d) {
          best = v;
          best_d = d;
        }
      }
      // From the nearest vertex to the point itself: the map is a plain front projection there.
      const glm::vec3 p = body.mesh.positions[best];
      // The map has 7.5 texels to a centimetre here, so a point 2 cm to the right moves 15 texels.
      // The y difference is turned round because v grows downwards. Both axes are divided by the
      // width, which takes the texture as square.
      return body.mesh.uvs[best] + glm::vec2(x - p.x, p.y - y) * 7.5f / static_cast<float>(w);
    };
    struct Probe {
      FaceBox box;
      float dy;  // where in the box, up from its centre (cm)
      int max_luma;
    };
    // Each point lies slightly below its box's centre. The eyes must be nearly black, while the
    // lips need only be darker than skin.
    for (const Probe& probe :
         {Probe{EYE_L_BOX, -0.4f, 40}, Probe{EYE_R_BOX, -0.4f, 40}, Probe{MOUTH_BOX, -0.22f, 120}}) {
      SCOPED_TRACE(probe.box.x);
      const std::uint8_t* c = texel(front_uv(probe.box.x, probe.box.y + probe.dy));
      EXPECT_LT((c[0] + c[1] + c[2]) / 3, probe.max_luma);
    }
    EXPECT_TRUE(is_skin(texel(front_uv(0.0f, 121.0f))));  // the forehead
    // Every triangle of the head behind its centre, sampled across its face, is plain skin where it shows.
    // A continuous map of the whole head cannot keep its back off the painted front altogether; the body
    // keeps that place under the chin, inside the neck.
    auto in_neck = [](glm::vec3 p) { return p.y < 103.0f && std::hypot(p.x, p.z - 0.6f) < 5.4f; };
    int behind = 0;
    const auto& idx = body.mesh.indices;
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
      const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
      // The first vertex decides whether the triangle counts as head.
      if (body.vertex_part[a] != Part::Head) continue;
      // All three corners must be behind z = 1, so a triangle that reaches round to the front is
      // left out.
      if (std::max({body.mesh.positions[a].z, body.mesh.positions[b].z, body.mesh.positions[c].z}) > 1.0f)
        continue;
      ++behind;
      // Steps of a quarter with i + j at most 4 give 5 + 4 + 3 + 2 + 1 = 15 points, corners and
      // edges included. Corners alone would miss paint crossing the middle of a triangle.
      for (int i = 0; i <= 4; ++i) {
        for (int j = 0; i + j <= 4; ++j) {
          const float u = static_cast<float>(i) / 4, v = static_cast<float>(j) / 4;
          const glm::vec2 uv = body.mesh.uvs[a] * (1 - u - v) + body.mesh.uvs[b] * u + body.mesh.uvs[c] * v;
          // The same weights give the place on the body and the place in the texture, so the neck
          // test speaks of the very texel that is then checked.
          const glm::vec3 at =
              body.mesh.positions[a] * (1 - u - v) + body.mesh.positions[b] * u + body.mesh.positions[c] * v;
          if (in_neck(at)) continue;
          ASSERT_TRUE(is_skin(texel(uv))) << "triangle " << t / 3 << " at " << uv.x << "," << uv.y;
        }
      }
    }
    // Makes sure that the loop above had a back of the head to look at.
    EXPECT_GT(behind, 50);
  }
}

// Sends the atlas through WebP and back before counting, so what is tested is the picture as it
// would be loaded.
TEST(FigureFace, TheAtlasHoldsSixEyesAndEightMouthsInTheirCells) {
  const std::string webp = encode_webp(face_atlas(), -1);
  auto image =
      qv::render::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, FACE_CELL_PX * FACE_GRID);
  // Cells are numbered row by row. In a grid 4 wide, cell 5 would be row 5 / 4 = 1 and column 5 %
  // 4 = 1.
  for (int cell = 0; cell < FACE_GRID * FACE_GRID; ++cell) {
    int ink = 0;
    for (int y = 0; y < FACE_CELL_PX; ++y) {
      for (int x = 0; x < FACE_CELL_PX; ++x) {
        // Byte 3 of a pixel is its alpha, so drawn pixels are counted whatever their colour.
        ink += image->row((cell / FACE_GRID) * FACE_CELL_PX +
                          y)[((cell % FACE_GRID) * FACE_CELL_PX + x) * 4 + 3] > 128;
      }
    }
    // Eyes fill the cells from the first on and mouths run from their first cell to the last one;
    // the cells in between must stay empty.
    const bool used = cell < FACE_EYES || cell >= mouth_cell(0);
    // Compares both ways: a used cell needs more than 200 drawn pixels, and an unused one may not
    // have that many.
    EXPECT_EQ(ink > 200, used) << "cell " << cell << " ink " << ink;
  }
}

}  // namespace
}  // namespace qavrin::studio

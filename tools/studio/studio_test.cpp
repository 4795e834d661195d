// The studio's content as the build published it (cdn/ of the build folder), read the way the app reads it:
// every asset of the island, image and lava sets with its roles and meta, each file decoded by the reader
// that uses it; and the studio itself: the same seed gives the same tree, a changed asset a new release
// number.
#include "tools/studio/studio.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/mp3_decoder.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/render/image.h"
#include "kit/live_format.h"
#include "kit/qtrn.h"
#include "kit/sea_params.h"
#include "tools/content_publish.h"
#include "tools/studio/island.h"
#include "tools/studio/lava.h"

namespace qavrin::studio {
namespace {

namespace fs = std::filesystem;
namespace lf = live_format;
using qv::Json;

fs::path build_dir() {
  return std::getenv("QV_BUILD_DIR");
}

// Does not throw for bad input: a file that cannot be read gives a null value, and text that is
// not JSON gives a discarded one. Callers find out when they look inside.
Json read_json(const fs::path& path) {
  auto text = qv::io::read_file(path);
  return text ? Json::parse(*text, nullptr, false) : Json();
}

// The published tree's assets and releases, the manifest and its parts merged, with each asset's part.
struct Tree {
  fs::path root;
  Json releases = Json::object();
  std::map<std::string, std::string> part_of;  // asset id to part ("" for the main manifest)
  std::map<std::string, std::string> cur;      // asset id to its current release id

  // Follows the same path as a reader of the tree: the head file names the main manifest and the
  // parts, and each of those lists assets and releases. The main manifest goes first under the
  // empty part name. Should an id occur in two of them, the later one read wins.
  explicit Tree(fs::path at) : root(std::move(at)) {
    const Json head = read_json(root / lf::HEAD_FILE);
    std::vector<std::pair<std::string, std::string>> files = {{"", head.value("file", "")}};
    const Json parts = head.value("parts", Json::object());
    for (const auto& [part, name] : parts.items())
      files.emplace_back(part, name.get<std::string>());
    for (const auto& [part, name] : files) {
      const Json m = read_json(root / name);
      const Json assets = m.value("assets", Json::object()), records = m.value("releases", Json::object());
      for (const auto& [id, entry] : assets.items()) {
        part_of[id] = part;
        cur[id] = entry.value("cur", "");
      }
      // The releases of the main manifest and the parts go into one object, so release() can look
      // up an id without knowing its part.
      for (const auto& [rid, record] : records.items())
        releases[rid] = record;
    }
  }
  // Goes from asset id to current release id to record. Both lookups use at(), so an unknown id
  // throws and does not yield an empty record; tests that want a readable message check
  // cur.contains() first. The reference points into the tree.
  const Json& release(const std::string& id) const { return releases.at(cur.at(id)); }
  // The bytes of a role's file, checked against the hash its name carries.
  std::string bytes(const std::string& id, const std::string& role) const {
    // The role must exist in the record, since a lookup in a const object cannot add it.
    const Json& f = release(id)["f"][role];
    const std::string path = lf::file_path(f["h"].get<std::string>(), f["e"].get<std::string>());
    auto b = qv::io::read_file(root / path);
    EXPECT_TRUE(b) << path;
    if (!b) return {};
    // Files are named by the hash of their content, so hashing the bytes again shows that name and
    // content still belong together. A mismatch is recorded, but the bytes are returned so the
    // caller's decoding still runs.
    EXPECT_EQ(qv::io::sha256_hex(*b), f["h"].get<std::string>()) << path;
    return *b;
  }
};

// The tree is read once, on the first call, and then shared by the tests as a constant, so its
// many manifest entries are not parsed again for each of them.
const Tree& published() {
  static const Tree tree(build_dir() / "cdn");
  return tree;
}

// Returned as a set, so comparing it with the wanted roles ignores the order in the record and
// still notices one too many or too few.
std::set<std::string> roles_of(const Json& record) {
  std::set<std::string> out;
  for (const auto& [role, e] : record["f"].items())
    out.insert(role);
  return out;
}

// Three roles for each texture size, named by kind and the size's suffix, plus a single
// "rough:512" when asked for. With two sizes that would be 6 + 1 = 7 roles.
std::set<std::string> material_roles(bool rough) {
  std::set<std::string> out;
  for (const auto& size : island::TEXTURE_SIZES) {
    for (const char* kind : {"albedo", "normal", "orm"})
      out.insert(fmt::format("{}{}", kind, size.suffix));
  }
  if (rough) out.insert("rough:512");
  return out;
}

TEST(PublishedTree, HoldsEveryAssetWithItsContractRolesPartAndMeta) {
  const Tree& tree = published();
  // What one asset has to look like in the tree. An empty part means the main manifest, as in
  // Tree::part_of.
  struct Want {
    std::string id, contract, part;
    std::set<std::string> roles;
    std::vector<std::string> meta;
  };
  std::vector<Want> wants = {
      {"terrain/start", "qtrn-1", "terrain", {"data", "layout"}, {"n", "sizeM"}},
      {"sea/start", "sea-1", "", {"main"}, {}},
      {"material/start-sand", "mat-1", "", material_roles(true), {"tileM", "tint", "darken"}},
      {"material/start-wetsand", "mat-1", "", material_roles(true), {"tileM", "tint"}},
      {"texture/lava-road", "v1", "", {"albedo:512", "normal:512"}, {"tileM"}},
  };
  for (const char* icon : {"home-ic-friends", "home-ic-world", "home-ic-users", "home-ic-games"})
    wants.push_back({fmt::format("image/{}", icon), "v1", "images", {"main"}, {"px"}});
  for (const island::SoundSpec& s : island::sounds()) {
    // One role for each length in the spec, counted from 1: three lengths give v1, v2 and v3. A
    // new variant in the spec is therefore expected here without a change to the test.
    std::set<std::string> roles;
    for (std::size_t v = 0; v < s.lengths.size(); ++v)
      roles.insert(fmt::format("v{}", v + 1));
    ASSERT_LE(roles.size(), 8u);
    wants.push_back({std::string(s.id), "sfx-1", "", roles, {"lengthS"}});
  }
  for (std::string_view p : lava::piece_names())
    wants.push_back({fmt::format("prop/{}", p), "v1", "", {"gd"}, {"tris"}});
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    // Fatal, because release() and part_of.at() below would throw for an id that is not there.
    ASSERT_TRUE(tree.cur.contains(w.id));
    const Json& r = tree.release(w.id);
    EXPECT_EQ(r["a"], w.id);
    EXPECT_EQ(r["c"], w.contract);
    EXPECT_FALSE(r.contains("rv")) << "published for everyone, not in review";
    EXPECT_EQ(tree.part_of.at(w.id), w.part);
    // The roles must match exactly, so an extra one fails as well; the meta keys in the loop below
    // only have to be present.
    EXPECT_EQ(roles_of(r), w.roles);
    for (const std::string& key : w.meta)
      EXPECT_TRUE(r["m"].contains(key)) << key;
  }
  // The island world's sounds are exactly the ones its bank plays.
  const std::vector<std::string> bank = {"sfx/step-sand",    "sfx/step-wetsand", "sfx/land-sand",
                                         "sfx/land-wetsand", "sfx/splash-1",     "sfx/splash-2",
                                         "sfx/splash-3",     "sfx/splash-4",     "sfx/underwater"};
  for (const std::string& id : bank)
    EXPECT_TRUE(tree.cur.contains(id)) << id;
}

TEST(PublishedTree, TheIslandReadsItsTerrainLayoutSeaAndSand) {
  const Tree& tree = published();
  // bytes() has already compared the file with its hash, so a failure here concerns the format and
  // not a damaged file.
  auto field = Qtrn::from_bytes(tree.bytes("terrain/start", "data"));
  ASSERT_TRUE(field) << field.error().message;
  EXPECT_LE((*field)->n(), 257);
  EXPECT_LE((*field)->size_m(), 128.5f);
  // The sample count in the release's meta must be the one the decoded terrain reports, so the two
  // cannot drift apart.
  EXPECT_EQ(tree.release("terrain/start")["m"]["n"], (*field)->n());

  // The layout's spawn is one the island takes: within the edge, 0.2 to 3 m above the sea.
  const Json layout = Json::parse(tree.bytes("terrain/start", "layout"));
  const float edge = layout["edge"].get<float>();
  EXPECT_GT(edge, 20);
  // The edge is a distance from the origin and the spawn is held to it by its own distance.
  // Keeping it below half the terrain's size keeps that circle on the terrain.
  EXPECT_LT(edge, (*field)->size_m() / 2);
  const float x = layout["spawn"]["x"].get<float>(), z = layout["spawn"]["z"].get<float>();
  EXPECT_LT(std::hypot(x, z), edge);
  // Measured against the terrain's own sea level, not against 0, so the limits hold wherever the
  // sea lies.
  const float above = (*field)->height_at(x, z) - (*field)->sea();
  EXPECT_GE(above, 0.2f);
  EXPECT_LE(above, 3.0f);

  const Json sea = SeaParams::parse(Json::parse(tree.bytes("sea/start", "main")));
  EXPECT_TRUE(sea["ok"].get<bool>()) << sea.dump();
  EXPECT_EQ(sea["waves"].size(), 4u);

  for (const char* id : {"material/start-sand", "material/start-wetsand"}) {
    for (const auto& size : island::TEXTURE_SIZES) {
      for (const char* kind : {"albedo", "normal", "orm"}) {
        SCOPED_TRACE(fmt::format("{} {}{}", id, kind, size.suffix));
        // Role and expected size come from the same table entry, so a picture published under the
        // wrong size's role fails the width and height checks.
        const std::string b = tree.bytes(id, fmt::format("{}{}", kind, size.suffix));
        auto image = qv::render::decode_image({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->width, size.px);
        EXPECT_EQ(image->height, size.px);
      }
    }
  }
  const Json& dry = tree.release("material/start-sand")["m"];
  EXPECT_EQ(dry["tint"].size(), 3u);
  EXPECT_TRUE(dry["tileM"].is_number());
}

// The island pack's own files, which the world falls back to: a style whose sea parses and whose site
// textures lie on the web origin (the content host's tree under /cdn/), and a fallback terrain with its
// layout.
TEST(PublishedTree, TheIslandPackFallsBackToItsStyleLayoutAndTerrain) {
  const fs::path pack = build_dir() / "studio/pack/worlds/start/data";
  const Json style = read_json(pack / "start-style.json");
  EXPECT_TRUE(SeaParams::parse(style["sea"])["ok"].get<bool>());
  for (const char* sand : {"sand", "wetsand"}) {
    SCOPED_TRACE(sand);
    EXPECT_TRUE(style[sand]["tileM"].is_number());
    EXPECT_EQ(style[sand]["tint"].size(), 3u);
    EXPECT_EQ(style[sand]["flat"].size(), 3u);
  }
  for (const char* kind : {"albedo", "normal", "rough"}) {
    SCOPED_TRACE(kind);
    const std::string path = style["sand"]["files"][kind].get<std::string>();
    // Fatal because the next line cuts off exactly these five characters: "/cdn/x/y.webp" becomes
    // "x/y.webp", looked up in the build's cdn folder.
    ASSERT_TRUE(path.starts_with("/cdn/"));
    const std::string b = qv::io::read_file(build_dir() / "cdn" / path.substr(5)).value_or("");
    auto image = qv::render::decode_image({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 512);
  }
  auto field = Qtrn::from_bytes(qv::io::read_file(pack / "start-fallback.qtrn").value_or(""));
  ASSERT_TRUE(field) << field.error().message;
  const Json layout = read_json(pack / "start-layout.json");
  const float x = layout["spawn"]["x"].get<float>(), z = layout["spawn"]["z"].get<float>();
  EXPECT_LT(std::hypot(x, z), layout["edge"].get<float>());
  // The fallback pair must meet the same spawn rule as the published terrain and layout, since the
  // world can start on either.
  const float above = (*field)->height_at(x, z) - (*field)->sea();
  EXPECT_GE(above, 0.2f);
  EXPECT_LE(above, 3.0f);
  // And the packs the build made carry them.
  const std::string start = qv::io::read_file(build_dir() / "packs/start.pck").value_or("");
  // Looks for the path as plain text anywhere in the pack's bytes. That shows the pack lists the
  // file, but not what the file holds.
  for (const char* name : {"worlds/start/data/start-style.json", "worlds/start/data/start-layout.json",
                           "worlds/start/data/start-fallback.qtrn"})
    EXPECT_NE(start.find(name), std::string::npos) << name;
  const std::string lava = qv::io::read_file(build_dir() / "packs/lava.pck").value_or("");
  EXPECT_NE(lava.find("games/lava/data/lava-course.json"), std::string::npos);
}

TEST(PublishedTree, SoundsAreMp3sOfTheLengthsMeant) {
  const Tree& tree = published();
  for (const island::SoundSpec& spec : island::sounds()) {
    const Json& meta = tree.release(std::string(spec.id))["m"]["lengthS"];
    // Fatal, as the loop below indexes the meta by the spec's positions. Position 0 belongs to
    // role v1, so the role is always the index plus one.
    ASSERT_EQ(meta.size(), spec.lengths.size()) << spec.id;
    for (std::size_t v = 0; v < spec.lengths.size(); ++v) {
      SCOPED_TRACE(fmt::format("{} v{}", spec.id, v + 1));
      EXPECT_DOUBLE_EQ(meta[v].get<double>(), spec.lengths[v]);
      auto decoder =
          qv::audio::Mp3Decoder::open_bytes(tree.bytes(std::string(spec.id), fmt::format("v{}", v + 1)));
      ASSERT_TRUE(decoder) << decoder.error().message;
      std::vector<float> buffer(4096 * 2);
      long frames = 0;
      float peak = 0;
      // The length is counted from the frames that really come out, not taken from a header, so
      // the file has to be read to its end. A read of 0 frames marks that end.
      for (;;) {
        auto got = (*decoder)->read(buffer.data(), 4096);
        ASSERT_TRUE(got) << got.error().message;
        if (*got == 0) break;
        // Covers the samples of each channel, while `frames` counts time steps; the two agree only
        // for mono.
        for (int i = 0; i < *got * (*decoder)->channels(); ++i)
          peak = std::max(peak, std::abs(buffer[i]));
        frames += *got;
      }
      EXPECT_EQ((*decoder)->channels(), 1);
      const double seconds = static_cast<double>(frames) / (*decoder)->rate_hz();
      // One millisecond is much less than an MP3 frame, which is 1152 samples or about 26 ms at
      // 44.1 kHz. The check can pass only if the padding that fills up whole frames does not reach
      // the reader.
      EXPECT_NEAR(seconds, spec.lengths[v], 0.001);
      EXPECT_GT(peak, 0.3f) << "not silent";
      EXPECT_LE(peak, 1.0f);
    }
  }
}

TEST(PublishedTree, LavaPiecesHoldTheNodesTheCourseLooksUpAndTheIconsAreWebp) {
  const Tree& tree = published();
  for (std::string_view name : lava::piece_names()) {
    SCOPED_TRACE(name);
    const std::string id = fmt::format("prop/{}", name);
    const std::string glb = tree.bytes(id, "gd");
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    // Read with tinygltf directly rather than through the engine's import, so node names and index
    // counts are seen as they stand in the file.
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(glb.data()),
                                            static_cast<unsigned>(glb.size())))
        << err;
    std::set<std::string> nodes;
    for (const tinygltf::Node& n : model.nodes)
      nodes.insert(n.name);
    // The course finds its pieces by node name, so a renamed node would load well and still be
    // missing in the game. Extra nodes are allowed.
    for (const std::string& want : lava::named_nodes(name))
      EXPECT_TRUE(nodes.contains(want)) << want;
    long tris = 0;
    for (const tinygltf::Mesh& m : model.meshes) {
      // Counts a triangle for each three indices, so each primitive must be an indexed triangle
      // list: an accessor of 36 indices adds 12.
      for (const tinygltf::Primitive& p : m.primitives)
        tris += static_cast<long>(model.accessors[p.indices].count / 3);
    }
    EXPECT_EQ(tree.release(id)["m"]["tris"], tris);
    EXPECT_GT(tris, 0);
  }
  for (const char* icon : {"image/home-ic-friends", "image/home-ic-world", "image/home-ic-users",
                           "image/home-ic-games", "texture/lava-road"}) {
    SCOPED_TRACE(icon);
    const std::string role = std::string(icon).starts_with("image/") ? "main" : "albedo:512";
    const std::string b = tree.bytes(icon, role);
    // A WebP file starts with RIFF, then four bytes of size, then WEBP at byte 8, so the size is
    // skipped. The decoder alone would not settle this, as it might accept another image format
    // too.
    ASSERT_EQ(b.compare(0, 4, "RIFF"), 0);
    ASSERT_EQ(b.compare(8, 4, "WEBP"), 0);
    auto image = qv::render::decode_image({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_GE(image->width, 256);
  }
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by the path relative to `root`, so two trees in different folders compare equal when
  // their files and bytes agree. Folders are not recorded, so an empty one makes no difference.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      out[fs::relative(e.path(), root).string()] = qv::io::read_file(e.path()).value_or("?");
  }
  return out;
}

TEST(Studio, TheSameSeedMakesTheSameTreeByteForByte) {
  const fs::path a = qv::io::user_path("a"), b = qv::io::user_path("b");
  ASSERT_TRUE(run(a, {}, {.seed = 1, .threads = 0, .against = {}}));
  // The other run on one thread: the scheduling changes nothing.
  ASSERT_TRUE(run(b, {}, {.seed = 1, .threads = 1, .against = {}}));
  const auto left = snapshot(a), right = snapshot(b);
  // Two empty trees would compare equal too, so the run must have made a good number of files
  // before the comparison means something.
  EXPECT_GT(left.size(), 80u);
  // Written as a bool and not with EXPECT_EQ, which on failure would try to print the bytes of
  // both trees.
  EXPECT_TRUE(left == right);
  ASSERT_TRUE(tools::publish_content(a, qv::io::user_path("ta")));
  // Publishing must add nothing of its own that differs, so each source goes into a separate tree
  // and the two results are compared as well.
  ASSERT_TRUE(tools::publish_content(b, qv::io::user_path("tb")));
  EXPECT_TRUE(snapshot(qv::io::user_path("ta")) == snapshot(qv::io::user_path("tb")));
}

TEST(Studio, ARemadeAssetWithOtherBytesGetsTheNextReleaseNumberForTheTree) {
  // One source folder and one tree serve the three rounds below. Each round runs the studio
  // against the tree and then publishes into it, so a round builds on the releases the one before
  // left there.
  const fs::path src = qv::io::user_path("src"), tree = qv::io::user_path("tree");
  ASSERT_TRUE(run(src, std::vector<std::string>{"lava"}, {.seed = 1, .against = tree}));
  auto first = tools::publish_content(src, tree);
  ASSERT_TRUE(first) << first.error().message;
  // Made again from the same seed: nothing to publish.
  ASSERT_TRUE(run(src, std::vector<std::string>{"lava"}, {.seed = 1, .against = tree}));
  auto again = tools::publish_content(src, tree);
  ASSERT_TRUE(again) << again.error().message;
  // Same seed, same bytes: the publish has to notice that the tree already holds them and report
  // no change, without raising a number.
  EXPECT_FALSE(again->changed);
  // Another seed reshapes the rocks but not the lava pool's disc.
  ASSERT_TRUE(run(src, std::vector<std::string>{"lava"}, {.seed = 2, .against = tree}));
  auto other = tools::publish_content(src, tree);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_TRUE(other->changed);
  // Read from disk only after the last publish, because a Tree is a copy of the manifests at the
  // moment it is made.
  const Tree now(tree);
  // The number after @ is counted for each asset alone. The stone's bytes differ in the third
  // round and move it to 2, while the pool's are the same in the three rounds and it stays at 1.
  EXPECT_EQ(now.cur.at("prop/lava-stone"), "prop/lava-stone@2");
  EXPECT_EQ(now.cur.at("prop/lava-crater-pool"), "prop/lava-crater-pool@1");
}

}  // namespace
}  // namespace qavrin::studio

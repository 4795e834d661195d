// For the benchmarks that need a real doll: the studio's figures for one look (body, tee, pants, shoes, base
// and bob hair, the two clip files) served to a live client from memory, and a doll built from them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "kit/doll/doll.h"
#include "kit/live.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/figures.h"
#include "tools/studio/pixels.h"

namespace qavrin::bench {

using qv::Json;
namespace st = qavrin::studio;

// The tree owns `live`, and the pointer here only borrows it. The mock fetch captures this
// object's address, so a Host must stay where it was built.
struct Host {
  qv::SceneTree tree;
  Live* live = nullptr;
  // Bytes keyed by their SHA-256 in hex, the same hash the manifest entries carry.
  std::map<std::string, std::string> files;
  std::vector<std::string> glbs;  // every model a build of the look reads
  std::string atlas;
  Json manifest = {{"v", 1}, {"n", 1}, {"assets", Json::object()}, {"releases", Json::object()}};

  // Stores the bytes and returns their manifest entry; equal bytes added twice share one slot.
  Json file(const std::string& bytes, const char* ext) {
    const std::string hash = Live::sha256_hex(bytes);
    files[hash] = bytes;
    return {{"h", hash}, {"e", ext}};
  }
  // Registers an asset with a single release that is also its current one: "clips/clips-a" points
  // at "clips/clips-a@1". Files in `more` join the model in that release, as the face atlas does
  // for the body.
  void add(const std::string& asset, const std::string& glb, Json meta, Json more = Json::object()) {
    Json f = {{"gd", file(glb, "glb")}};
    f.update(more);
    manifest["assets"][asset] = {{"cur", asset + "@1"}};
    manifest["releases"][asset + "@1"] = {{"a", asset}, {"c", "skel-1"}, {"q", 1}, {"f", f}, {"m", meta}};
    glbs.push_back(glb);
  }

  // The body is made first because garments, hair and clips are built from it or its rig.
  Host() {
    const auto body = st::make_body("ng9ze");
    const auto bm = st::body_model(body);
    atlas = st::encode_webp(st::face_atlas(), -1);
    add(st::body_asset_id("ng9ze"), bm.glb, {{"gd", bm.gd}}, {{"face", file(atlas, "webp")}});
    for (const char* key : {"tee", "pants", "shoes"}) {
      const auto gm = st::garment_model(body, st::make_garment(body, key));
      add("avatar-part/" + st::garment_node_name("ng9ze", key), gm.glb,
          {{"gd", gm.gd}, {"forBody", st::body_release_id("ng9ze")}});
    }
    for (const char* style : {"base", "bob"}) {
      const auto hm = st::hair_model(body, st::make_hair(body, style, 7));
      add("avatar-part/" + st::hair_asset_name("ng9ze", style), hm.glb, {{"gd", hm.gd}});
    }
    add("clips/clips-a", st::clip_file_model("clips-a", body.rig), Json::object());
    add("clips/clips-fix", st::clip_file_model("clips-fix", body.rig), Json::object());
    live = tree.root()->add_child(std::make_unique<Live>());
    live->inject(manifest);
    live->mock_fetch = [this](const std::string& url) -> std::string {
      auto f = url.find("/f/");
      // Takes the 64 characters after "/f/", the length of a SHA-256 in hex; an unknown hash is
      // answered with an empty string.
      auto it = f == std::string::npos ? files.end() : files.find(url.substr(f + 3, 64));
      return it == files.end() ? "" : it->second;
    };
  }
};

inline Host& host() {
  static Host h;
  return h;
}

// The items and the hair must be among those Host registers.
inline const Json LOOK = {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}};

// Both references must outlive the returned task.
inline qv::Task<void> build_into(doll::Doll& doll, std::unique_ptr<qv::scene3d::Node3D>& out) {
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll.build(LOOK);
  out = co_await std::move(build);
}

// Nothing here steps the tree or waits, so the node is null unless the build ends within this
// call.
inline std::unique_ptr<qv::scene3d::Node3D> build_doll() {
  doll::Doll doll(host().live);
  std::unique_ptr<qv::scene3d::Node3D> node;
  qv::Task<void> t = build_into(doll, node);
  return node;
}

}  // namespace qavrin::bench

// Test support: a Live whose content host is memory, filled with the studio's own figures.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "kit/doll/doll.h"
#include "kit/live.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/figures.h"
#include "tools/studio/pixels.h"

namespace qavrin::doll::testing {

using qv::Json;

// Files are stored under the hash of their bytes, and the manifest's releases refer to them by
// that hash. Fill it with add(), then call start(). The fetch callback keeps `this`, so a Host
// must stay at its address while its Live is in use.
struct Host {
  qv::SceneTree tree;
  // Owned by the tree; null until start().
  Live* live = nullptr;
  std::map<std::string, std::string> files;  // by hash
  Json manifest = {{"v", 1}, {"n", 1}, {"assets", Json::object()}, {"releases", Json::object()}};
  // Counts each call of the mock fetch, also those that find nothing.
  int fetches = 0;

  Json file(const std::string& bytes, const char* ext) {
    const std::string hash = Live::sha256_hex(bytes);
    files[hash] = bytes;
    return {{"h", hash}, {"e", ext}};
  }
  // Publishes one release per asset, so "clips/clips-a" gets the release id "clips/clips-a@1". The
  // main bytes go in as a "glb" file under "gd"; more_files is merged over that, and a "gd" key in
  // it would replace the entry.
  void add(const std::string& asset, const std::string& bytes, Json gd = Json(), Json meta = Json::object(),
           Json more_files = Json::object()) {
    const std::string rid = asset + "@1";
    manifest["assets"][asset] = {{"cur", rid}};
    Json f = {{"gd", file(bytes, "glb")}};
    f.update(more_files);
    Json rel = {{"a", asset}, {"c", "skel-1"}, {"q", 1}, {"f", f}};
    // The model's own "gd" data goes into the release's meta, apart from the file entry of the
    // same name. A release with no meta gets no "m" at all.
    if (!gd.is_null()) meta["gd"] = gd;
    if (!meta.empty()) rel["m"] = meta;
    manifest["releases"][rid] = rel;
  }
  void start() {
    live = tree.root()->add_child(std::make_unique<Live>());
    live->inject(manifest);
    live->mock_fetch = [this](const std::string& url) -> std::string {
      ++fetches;
      // The 64 characters after "/f/" are the SHA-256 in hex; whatever follows them is ignored. An
      // unknown hash or another kind of URL yields an empty string.
      auto f = url.find("/f/");
      if (f == std::string::npos) return "";
      auto it = files.find(url.substr(f + 3, 64));
      return it == files.end() ? "" : it->second;
    };
  }
};

// Wraps a task with a result in one without, leaving the value in `out`. `out` is a reference held
// by the coroutine, so it must outlive the returned task.
template <class T>
qv::Task<void> await_into(qv::Task<T> task, std::optional<T>& out) {
  T value = co_await std::move(task);
  out.emplace(std::move(value));
}

// The result of a task that the in-memory host lets finish at once.
template <class T>
T done(qv::Task<T>& task) {
  // Declared before `wait` so that it is destroyed after it.
  std::optional<T> out;
  qv::Task<void> wait = await_into(std::move(task), out);
  EXPECT_TRUE(wait.is_done());
  // An unfinished task has already failed the expectation above; the caller then gets a default
  // value, such as a null pointer.
  return out ? std::move(*out) : T{};
}

// Whether a host serves the clip files that only a world's avatar fetches: swimming and talk gestures.
enum class WorldClips { No, Yes };

// The studio's figures of one body: the body with its face atlas, garments, hair and the clips.
struct StudioHost : Host {
  explicit StudioHost(std::string_view kind, std::vector<std::string> garments, bool wrong_tee_fp = false,
                      WorldClips world_clips = WorldClips::No) {
    namespace st = qavrin::studio;
    const auto body = st::make_body(kind, 0.5f);
    const auto bm = st::body_model(body);
    Json face = Json::object();
    // Only this body is served with a face atlas.
    if (kind == "ng9ze") face["face"] = file(st::encode_webp(st::face_atlas(), -1), "webp");
    add(st::body_asset_id(kind), bm.glb, bm.gd, Json::object(), face);
    for (const std::string& key : garments) {
      const auto gm = st::garment_model(body, st::make_garment(body, key));
      Json gd = gm.gd;
      // Overwrites "fp" of the first node for the tee alone; the other garments keep theirs.
      if (wrong_tee_fp && key == "tee") gd["nodes"][0]["fp"] = std::string(32, 'f');
      add("avatar-part/" + st::garment_node_name(kind, key), gm.glb, gd,
          {{"forBody", st::body_release_id(kind)}});
    }
    // "base" is served in addition to the listed hair styles.
    std::vector<std::string_view> styles = {"base"};
    for (std::string_view style : st::hair_styles())
      styles.push_back(style);
    for (std::string_view style : styles) {
      const auto hm = st::hair_model(body, st::make_hair(body, style, 7));
      add("avatar-part/" + st::hair_asset_name(kind, style), hm.glb, hm.gd);
    }
    add("clips/clips-a", st::clip_file_model("clips-a", body.rig));
    add("clips/clips-fix", st::clip_file_model("clips-fix", body.rig));
    if (world_clips == WorldClips::Yes) {
      for (const char* file : {"clips-swim", "clips-breast", "clips-talk"})
        add(std::string("clips/") + file, st::clip_file_model(file, body.rig));
    }
    // Comes last so that the manifest handed to Live already lists each asset.
    start();
  }
};

inline std::unique_ptr<qv::scene3d::Node3D> build(Doll& doll, Json look) {
  auto task = doll.build(std::move(look));
  return done(task);
}

}  // namespace qavrin::doll::testing

/*
 * Turns animation scenes into a clip library a doll's player can run, by one of two routes. The
 * live route awaits a main file, lays the overlay's rotations on it, derives the flat jump and
 * checks that the full set of names is there; the baked route runs the same conversion on bytes
 * read once and keeps the result in a mutex-guarded process-wide cache. Both routes end in
 * attach_library, which sets the loops and hangs a new player under the doll node. The steps are
 * ordered: the flat jump is copied from the finished jump, and the completeness check comes after
 * it.
 */
#include "kit/doll/clips.h"

#include <algorithm>
#include <mutex>

#include "engine/io/app_files.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_clips.h"

namespace qavrin::doll {

namespace {

using qv::scene3d::Animation;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::AnimationPlayer;
using qv::scene3d::LoopMode;
using qv::scene3d::TrackKind;

// Depth-first search in child order, where a child's whole subtree is tried before its next
// sibling. The starting node itself is not tested.
template <class T>
T* first_of(const qv::Node& node) {
  for (const auto& child : node.children()) {
    if (auto* t = dynamic_cast<T*>(child.get())) return t;
    if (T* t = first_of<T>(*child)) return t;
  }
  return nullptr;
}

qv::Node* find_named(qv::Node& node, std::string_view name) {
  for (const auto& child : node.children()) {
    if (child->name() == name) return child.get();
    if (qv::Node* n = find_named(*child, name)) return n;
  }
  return nullptr;
}

// The clips of a scene's first player: its default library, else its first.
const AnimationLibrary* source_library(const qv::Node& scene) {
  // The search in first_of looks at descendants, so a scene whose root is itself the player needs
  // this cast.
  const AnimationPlayer* player = dynamic_cast<const AnimationPlayer*>(&scene);
  if (!player) player = first_of<AnimationPlayer>(scene);
  if (!player) return nullptr;
  if (const AnimationLibrary* lib = player->clip_set("")) return lib;
  auto names = player->clip_set_names();
  return names.empty() ? nullptr : player->clip_set(names.front());
}

// Here loaded means that a read was tried, not that it worked: loaded with empty clips is a
// remembered failure. Code that touches the fields holds the mutex.
struct BakedCache {
  std::mutex mutex;
  bool loaded = false;
  std::optional<AnimationLibrary> clips;
  std::string override_bytes;
};

BakedCache& baked_cache() {
  static BakedCache cache;
  return cache;
}

void set_loops(AnimationLibrary& library) {
  for (std::string_view name : Clips::LOOPING) {
    const Animation* clip = library.animation(name);
    // Only clips that differ are edited, so a shared library already set up is never copied.
    if (clip && clip->loop_mode() != LoopMode::Loop)
      library.animation_for_edit(name)->set_loop_mode(LoopMode::Loop);
  }
}

// NAMES includes "jumpFlat", so a library fails this check until add_jump_flat has run or the file
// brought its own.
bool has_required(const AnimationLibrary& library) {
  return std::all_of(Clips::NAMES.begin(), Clips::NAMES.end(),
                     [&](std::string_view n) { return library.has_animation(n); });
}

}  // namespace

// Cuts at the last slash, then at the last colon of what remains: "Rig/Body:Hips" becomes
// "Armature/Skeleton:Hips". A path with neither mark is taken whole as the bone name.
std::string Clips::bone_path(std::string_view source_path) {
  std::string_view bone = source_path;
  if (auto slash = bone.rfind('/'); slash != std::string_view::npos) bone = bone.substr(slash + 1);
  if (auto colon = bone.rfind(':'); colon != std::string_view::npos) bone = bone.substr(colon + 1);
  return "Armature/" + std::string(SKELETON_NODE) + ":" + std::string(bone);
}

void Clips::convert(const qv::Node& scene, AnimationLibrary& out) {
  const AnimationLibrary* source = source_library(scene);
  if (!source) return;
  for (std::string_view name : NAMES) {
    const Animation* src = source->animation(name);
    if (!src) continue;
    Animation clip;
    clip.set_length_s(src->length_s());
    clip.set_loop_mode(src->loop_mode());
    for (int i = 0; i < src->track_count(); ++i) {
      const auto& t = src->track(i);
      auto& track = clip.add_track(t.kind(), bone_path(t.path()));
      track.set_interpolation(t.interpolation());
      for (int k = 0; k < t.key_count(); ++k) {
        // Rotation keys have their own accessor; the other kinds are read as three-component
        // vectors.
        if (t.kind() == TrackKind::Rotation) {
          track.add_key(t.key_time(k), t.key_rotation(k));
        } else {
          track.add_key(t.key_time(k), t.key_vec3(k));
        }
      }
    }
    (void)out.add_animation(std::string(name), std::move(clip));
  }
}

void Clips::overlay(const qv::Node& scene, AnimationLibrary& library) {
  const AnimationLibrary* fix = source_library(scene);
  if (!fix) return;
  for (std::string_view name : NAMES) {
    const Animation* src = fix->animation(name);
    // The overlay changes clips and never adds one: a name the library lacks is skipped.
    if (!src || !library.has_animation(name)) continue;
    Animation* clip = library.animation_for_edit(name);
    for (int i = 0; i < src->track_count(); ++i) {
      const auto& t = src->track(i);
      if (t.kind() != TrackKind::Rotation) continue;
      const std::string path = bone_path(t.path());
      // The old rotation track goes first, so the bone is not left with two competing ones. The
      // clip's position and scale tracks stay as they were.
      if (int old = clip->find_track(path, TrackKind::Rotation); old >= 0) clip->remove_track(old);
      auto& track = clip->add_track(TrackKind::Rotation, path);
      for (int k = 0; k < t.key_count(); ++k)
        track.add_key(t.key_time(k), t.key_rotation(k));
    }
  }
}

// Does nothing without a "jump" or when a "jumpFlat" exists, so a supplied flat jump wins over the
// derived one.
void Clips::add_jump_flat(AnimationLibrary& library) {
  const Animation* jump = library.animation("jump");
  if (!jump || library.has_animation("jumpFlat")) return;
  Animation flat = *jump;
  const std::string hips = "Armature/" + std::string(SKELETON_NODE) + ":Hips";
  if (int h = flat.find_track(hips, TrackKind::Position); h >= 0 && flat.track(h).key_count() > 0) {
    auto& track = flat.track(h);
    // The first key's height is a ceiling, not a fixed value: hips at 1.0, 1.4 and 0.8 become 1.0,
    // 1.0 and 0.8, so a crouch survives while the rise is cut. Sideways and forward motion is
    // kept.
    const float y0 = track.key_vec3(0).y;
    for (int k = 0; k < track.key_count(); ++k) {
      glm::vec3 v = track.key_vec3(k);
      if (v.y > y0) track.set_key_value(k, glm::vec3(v.x, y0, v.z));
    }
  }
  // The copy carries the metadata of "jump" along; the mark is dropped so that the new clip starts
  // without it.
  flat.meta().erase(DollClips::MARK);
  (void)library.add_animation("jumpFlat", std::move(flat));
}

qv::Task<std::optional<AnimationLibrary>> Clips::live_library(Doll& doll) {
  qv::Task<std::optional<LoadedModel>> main_load = doll.load_gd(std::string(MAIN_FILE), false);
  std::optional<LoadedModel> main = co_await std::move(main_load);
  if (!main || !main->root) co_return std::nullopt;
  AnimationLibrary library;
  convert(*main->root, library);
  // The keys have been copied into the library by now, so the scene is freed before the second
  // file is loaded.
  main->root.reset();

  qv::Task<std::optional<LoadedModel>> fix_load = doll.load_gd(std::string(FIX_FILE), false);
  std::optional<LoadedModel> fix = co_await std::move(fix_load);
  // A missing overlay is tolerated and the main file's rotations stand, whereas a missing main
  // file ends the build above.
  if (fix && fix->root) overlay(*fix->root, library);

  add_jump_flat(library);
  if (!has_required(library)) co_return std::nullopt;
  co_return library;
}

void Clips::set_baked_bytes_for_testing(std::string bytes) {
  BakedCache& cache = baked_cache();
  std::lock_guard lock(cache.mutex);
  cache.override_bytes = std::move(bytes);
  // Clearing the flag along with the clips makes the next baked_library call read again.
  cache.loaded = false;
  cache.clips.reset();
}

std::optional<AnimationLibrary> Clips::baked_library() {
  BakedCache& cache = baked_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.loaded) {
    // Set before the attempt, so a missing or unreadable file is not tried again on each call.
    cache.loaded = true;
    std::string bytes = cache.override_bytes;
    if (bytes.empty()) {
      auto file = qv::io::read_app_file(BAKED_PATH);
      if (file) bytes = std::move(*file);
    }
    if (!bytes.empty()) {
      auto scene = qv::scene3d::import_gltf(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      if (scene && scene->root) {
        AnimationLibrary clips;
        convert(*scene->root, clips);
        add_jump_flat(clips);
        // Looping is settled before the library is cached, so set_loops in attach_library finds
        // nothing to edit and the shared clips are not copied.
        set_loops(clips);
        if (has_required(clips)) cache.clips = std::move(clips);
      }
    }
  }
  // A handle on the one shared library: a player that edits its clips copies them first.
  return cache.clips;
}

AnimationPlayer* Clips::attach_library(qv::scene3d::Node3D& doll_node, AnimationLibrary library) {
  set_loops(library);
  auto* player = doll_node.add_child(std::make_unique<AnimationPlayer>("AnimationPlayer"));
  // The player is a child of the doll node, so ".." makes track paths such as
  // "Armature/Skeleton:Hips" start from the doll node.
  player->set_root_path("..");
  (void)player->add_clip_set("", std::move(library));
  return player;
}

AnimationPlayer* Clips::attach(qv::scene3d::Node3D& doll_node) {
  auto baked = baked_library();
  return baked ? attach_library(doll_node, std::move(*baked)) : nullptr;
}

qv::Task<AnimationPlayer*> Clips::attach_live(qv::scene3d::Node3D& doll_node, Doll& doll, bool adapt) {
  // The node may be destroyed while the files load, so it is held weakly and tested after the
  // await. `doll` is a plain reference and must outlive the task.
  qv::Weak<qv::scene3d::Node3D> node(&doll_node);
  qv::Task<std::optional<AnimationLibrary>> load = live_library(doll);
  std::optional<AnimationLibrary> library = co_await std::move(load);
  if (!node) co_return nullptr;
  doll.clip_source = "live";
  if (!library) {
    library = baked_library();
    doll.clip_source = "baked";
  } else if (adapt) {
    // Fitting is for live clips, since the baked library is shared between dolls. Without a
    // skeleton node of that name the live clips are attached unfitted.
    if (auto* skel = dynamic_cast<qv::scene3d::Skeleton3D*>(find_named(doll_node, SKELETON_NODE))) {
      ClipInfo info = DollClips::process(*library, *skel);
      library->meta_for_edit()["clip_info"] = {
          {"base_k", info.base_k},
          {"rest_hips", {info.rest_hips.x, info.rest_hips.y, info.rest_hips.z}},
          {"relaxed", info.relaxed}};
    }
  }
  if (!library) co_return nullptr;
  co_return attach_library(*node, std::move(*library));
}

}  // namespace qavrin::doll

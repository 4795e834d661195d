// Clips: a doll's animation clips. The live ones come from the content host as clip files (a main file and
// an overlay whose rotations replace the main file's), converted to the doll's bone track paths, with an
// in-place jump derived when the file has none, and fitted to the body (DollClips). When they can't be had,
// the baked library from the app's own files is attached instead: one library shared by every doll that
// falls back to it, never adapted and never changed in place (each player's edits copy on write).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/task.h"
#include "engine/scene3d/animation_library.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/node3d.h"

namespace qavrin::doll {

class Doll;

class Clips {
 public:
  Clips() = delete;

  static constexpr std::array<std::string_view, 7> NAMES = {"stand", "walk", "run",  "jumpFlat",
                                                            "jump",  "fall", "cheer"};
  static constexpr std::array<std::string_view, 5> LOOPING = {"stand", "walk", "run", "fall", "cheer"};
  static constexpr std::string_view MAIN_FILE = "clips/clips-a";
  static constexpr std::string_view FIX_FILE = "clips/clips-fix";
  static constexpr std::string_view BAKED_PATH = "kit/clips_baked.glb";
  // The skeleton node the glTF import makes from a skin.
  static constexpr std::string_view SKELETON_NODE = "Skeleton";

  // "Armature/Skeleton:<the last component of the source path>".
  static std::string bone_path(std::string_view source_path);

  // Every required clip from the live files, loaded through `doll` (its failed lines grow), or none.
  static qv::Task<std::optional<qv::scene3d::AnimationLibrary>> live_library(Doll& doll);
  // The baked library, read once per process; none when the file is missing or holds no clips.
  static std::optional<qv::scene3d::AnimationLibrary> baked_library();
  // Replaces what baked_library reads (tests and tools; empty bytes restore the app file).
  static void set_baked_bytes_for_testing(std::string bytes);

  // Builds the live library (else takes the baked one), adapts a live one to the doll's skeleton, attaches
  // it and records its source on `doll`. Null when there are no clips at all.
  static qv::Task<qv::scene3d::AnimationPlayer*> attach_live(qv::scene3d::Node3D& doll_node, Doll& doll,
                                                             bool adapt = true);
  // The baked library on a new player; null when there is none.
  static qv::scene3d::AnimationPlayer* attach(qv::scene3d::Node3D& doll_node);
  // A new player, the doll node's last child, holding `library` as its default library with the looping
  // clips set to loop.
  static qv::scene3d::AnimationPlayer* attach_library(qv::scene3d::Node3D& doll_node,
                                                      qv::scene3d::AnimationLibrary library);

  // Converts the first animation player's required clips under `scene` into `out` (position, rotation and
  // scale tracks only, on the doll's bone track paths).
  static void convert(const qv::Node& scene, qv::scene3d::AnimationLibrary& out);
  // Lays the rotation tracks of the overlay's clips over those of `library`.
  static void overlay(const qv::Node& scene, qv::scene3d::AnimationLibrary& library);
  // Adds "jumpFlat" from "jump" when missing: hips never above their first key's height.
  static void add_jump_flat(qv::scene3d::AnimationLibrary& library);
};

}  // namespace qavrin::doll

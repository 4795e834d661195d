// AnimationLibrary: named animations, shared copy-on-write.
//
// A library is a small handle: copying it (into another player, say) shares the clips, and the first change
// made through one copy gives that copy clips of its own, so a change to one figure's clips never reaches
// another figure that was handed the same library. The copy is made per animation: editing one clip
// through animation_for_edit copies that clip alone (and the name table), the rest stay shared.
//
//   AnimationLibrary lib;
//   lib.add_animation("walk", make_walk());
//   player_a.add_clip_set("", lib);           // both players share "walk"
//   player_b.add_clip_set("", lib);
//   player_a.clip_set_for_edit("")->animation_for_edit("walk")->set_length_s(2);  // only player_a's changes
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "engine/scene3d/animation.h"

namespace qv::scene3d {

class AnimationLibrary {
 public:
  AnimationLibrary();

  bool has_animation(std::string_view name) const;
  // Null when there is none. Valid until this library next changes.
  const Animation* animation(std::string_view name) const;
  // The animation to change in place, this library's own (copied first when it is shared); null when none.
  Animation* animation_for_edit(std::string_view name);
  // Adds or replaces. Refuses an empty name and one with '/' (which separates a library from a clip).
  Result<void> add_animation(std::string name, Animation animation);
  // False when there was none.
  bool remove_animation(std::string_view name);
  // In name order.
  std::vector<std::string> animation_names() const;
  int animation_count() const { return static_cast<int>(_data->clips.size()); }

  // Free-form data kept with the library (an object).
  const Json& meta() const { return _data->meta; }
  Json& meta_for_edit();

  // Whether both handles read the very same clip object of that name (a test of sharing).
  bool shares_animation(const AnimationLibrary& other, std::string_view name) const;

 private:
  struct Data {
    std::map<std::string, std::shared_ptr<Animation>, std::less<>> clips;
    Json meta = Json::object();
  };
  void unshare();

  std::shared_ptr<Data> _data;
};

}  // namespace qv::scene3d

// AnimationPlayer: plays the clips of its animation libraries on the nodes and bones under its root.
//
// Libraries are added and removed by name at run time; a clip is named "library/clip", or by its bare name
// in the library named "" (the default library). Track paths resolve against the root (default "..", the
// player's parent) when a clip starts, when the player enters a tree and when its root is another node
// than before; a target missing then is skipped until one of them happens again.
//
// Time: each frame (UpdateMode::Frame) or only by advance() (UpdateMode::Manual), the playing clips move by
// dt × speed_scale. A clip that loops wraps around; one that ping-pongs runs back and forth; one that does
// not loop stops at its end, emits `finished` with its name and leaves the player stopped at its last pose.
// A negative speed plays backwards, and a clip that does not loop then ends at its start.
//
// Cross-fade: play() with a blend time starts the new clip at weight 0 over whatever is showing and raises
// it to 1 over the blend time (in the frame's own seconds, whatever the speed scale, so a clip held still
// at speed 0 still fades in) while the old clips keep moving; clips under one at full weight are dropped.
// A part that one clip animates and another does not blends against the bone's rest pose (a node's own
// value), so a part that the old clip moved and the new one does not ends at its rest once the new clip is
// in (also when it starts at once). Parts that no clip animated are left as they are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/scene3d/animation_library.h"
#include "engine/scene3d/trs.h"

namespace qv::scene3d {

class Node3D;
class Skeleton3D;

enum class UpdateMode { Frame, Manual };

class AnimationPlayer : public Node {
 public:
  AnimationPlayer() = default;
  explicit AnimationPlayer(std::string name) : Node(std::move(name)) {}

  // Relative to the player; default "..".
  const std::string& root_path() const { return _root_path; }
  void set_root_path(std::string path);

  // Refuses a name already taken and a name with '/'. The player keeps its own handle: copy-on-write shares
  // the clips with the caller's until one side changes them.
  Result<void> add_clip_set(std::string name, AnimationLibrary library);
  // A clip of it that is playing stops showing. False when there was none.
  bool remove_clip_set(std::string_view name);
  bool has_clip_set(std::string_view name) const;
  const AnimationLibrary* clip_set(std::string_view name) const;
  // This player's library to change (its clips become its own as they are edited); null when none.
  AnimationLibrary* clip_set_for_edit(std::string_view name);
  std::vector<std::string> clip_set_names() const;

  bool has_animation(std::string_view name) const;
  // Null when there is none. Valid until the library changes.
  const Animation* animation(std::string_view name) const;

  // Starts `name` from its start, fading it in over blend_s seconds (0: at once), and poses it at once.
  // The clip already playing is left undisturbed. Refuses a name the libraries do not have.
  Result<void> play(std::string_view name, float blend_s = 0.0f);
  // Stops where it is: the pose stays, current_animation() too.
  void stop();
  bool is_playing() const { return _playing; }
  // The clip playing or last played (kept when stopped); empty before the first.
  const std::string& current_animation() const { return _current; }
  // On the current clip's own timeline, in [0, length].
  float current_position_s() const;
  // Moves the current clip to time_s (clamped to its length) and poses at once; a cross-fade goes on.
  void seek(float time_s);
  // Moves the playing clips by dt_s × speed_scale and poses them. What process() does each frame in
  // UpdateMode::Frame; the only thing that moves them in UpdateMode::Manual.
  void advance(double dt_s);

  // Default 1.
  float speed_scale() const { return _speed_scale; }
  void set_speed_scale(float speed) { _speed_scale = speed; }
  UpdateMode update_mode() const { return _update_mode; }
  void set_update_mode(UpdateMode mode) { _update_mode = mode; }

  // A clip that does not loop reached its end (its full name).
  Signal<std::string> finished;

 protected:
  void enter_tree() override;
  void process(double dt_s) override;

 private:
  struct Layer {
    std::string name;
    double raw_s = 0.0;  // unwrapped time since the start; the loop mode maps it onto the clip
    float fade_s = 0.0f;
    float faded_s = 0.0f;
  };
  struct Target {
    Weak<Node3D> node;
    Weak<Skeleton3D> skeleton;
    int bone = -1;
  };
  struct Part {
    Trs value;
    uint8_t mask = 0;  // bits of TrackKind
  };

  // The libraries' split of a full clip name.
  const Animation* find(std::string_view name) const;
  float layer_time(const Layer& layer, const Animation& clip) const;
  float layer_weight(const Layer& layer) const;
  const std::vector<int>& bind(const Animation& clip);
  int target_for(const Track& track);
  Trs base_of(const Target& target) const;
  void apply();
  void drop_hidden_layers();
  void forget_targets();

  std::string _root_path = "..";
  std::map<std::string, AnimationLibrary, std::less<>> _libraries;
  std::vector<Layer> _layers;  // oldest first; the last is the current clip
  std::string _current;
  bool _playing = false;
  float _speed_scale = 1.0f;
  UpdateMode _update_mode = UpdateMode::Frame;

  Weak<Node> _bound_root;  // the root the targets were found under
  std::vector<Target> _targets;
  std::unordered_map<std::string, int> _target_by_path;
  std::unordered_map<uint64_t, std::vector<int>> _bindings;  // by Animation::layout_stamp
  // Reused each pose: the blended parts per target, and one clip's parts.
  std::vector<Part> _blend;
  std::vector<Part> _layer_parts;
};

}  // namespace qv::scene3d

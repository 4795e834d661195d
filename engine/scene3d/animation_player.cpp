/*
 * Plays clips as a stack of layers, the newest at the back, and fades each one in over those below
 * it. play() pushes a layer and advance() moves the clocks; both then call apply() to pose the
 * targets and drop the layers that are fully covered. apply() samples tracks through bindings,
 * which are lists of indices into _targets cached by a clip's layout stamp. Those indices mean
 * something only together with the current _targets, so the caches are cleared together when the
 * root changes. Layers hold clip names, not pointers, and look the clip up on each use, so a
 * library can change between frames.
 */
#include "engine/scene3d/animation_player.h"

#include <algorithm>
#include <cmath>

#include "engine/scene3d/node3d.h"
#include "engine/scene3d/skeleton3d.h"

namespace qv::scene3d {

namespace {

// Position, Rotation and Scale give 1, 2 and 4, so one mask can tell which parts a layer sets.
constexpr uint8_t bit(TrackKind kind) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
}

}  // namespace

void AnimationPlayer::set_root_path(std::string path) {
  _root_path = std::move(path);
  forget_targets();
}

// Bindings hold indices into _targets, so clearing the targets alone would leave them pointing at
// wrong or absent entries. apply() binds again when it finds no binding.
void AnimationPlayer::forget_targets() {
  _targets.clear();
  _target_by_path.clear();
  _bindings.clear();
}

Result<void> AnimationPlayer::add_clip_set(std::string name, AnimationLibrary library) {
  if (name.find('/') != std::string::npos) return fail("add_clip_set: '/' in the name \"" + name + "\"");
  if (_libraries.contains(name)) return fail("add_clip_set: a clip set \"" + name + "\" is there already");
  _libraries.emplace(std::move(name), std::move(library));
  return {};
}

bool AnimationPlayer::remove_clip_set(std::string_view name) {
  auto it = _libraries.find(name);
  if (it == _libraries.end()) return false;
  _libraries.erase(it);
  _bindings.clear();
  // Read before the erase below, which can leave an older layer at the back. The library is
  // already gone here, so find() fails for its clips.
  bool top_gone = !_layers.empty() && !find(_layers.back().name);
  std::erase_if(_layers, [this](const Layer& layer) { return !find(layer.name); });
  if (top_gone) _playing = false;
  return true;
}

bool AnimationPlayer::has_clip_set(std::string_view name) const {
  return _libraries.find(name) != _libraries.end();
}

const AnimationLibrary* AnimationPlayer::clip_set(std::string_view name) const {
  auto it = _libraries.find(name);
  return it == _libraries.end() ? nullptr : &it->second;
}

AnimationLibrary* AnimationPlayer::clip_set_for_edit(std::string_view name) {
  auto it = _libraries.find(name);
  return it == _libraries.end() ? nullptr : &it->second;
}

std::vector<std::string> AnimationPlayer::clip_set_names() const {
  std::vector<std::string> names;
  for (const auto& [name, lib] : _libraries)
    names.push_back(name);
  return names;
}

// "moves/walk" is clip "walk" in set "moves"; plain "walk" is looked up in the set with the empty
// name.
const Animation* AnimationPlayer::find(std::string_view name) const {
  auto slash = name.find('/');
  std::string_view lib = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
  std::string_view clip = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const AnimationLibrary* library = this->clip_set(lib);
  return library ? library->animation(clip) : nullptr;
}

bool AnimationPlayer::has_animation(std::string_view name) const {
  return find(name) != nullptr;
}

const Animation* AnimationPlayer::animation(std::string_view name) const {
  return find(name);
}

Result<void> AnimationPlayer::play(std::string_view name, float blend_s) {
  const Animation* clip = find(name);
  if (!clip) return fail("play: no animation \"" + std::string(name) + "\"");
  // Asking for the clip that is already playing doesn't restart it, so play() can be called every
  // frame. After stop() or the clip's end, the same call starts it anew.
  if (_playing && name == _current) return {};
  bind(*clip);  // resolves the targets anew: nodes may have changed since the clip last played
  Layer layer;
  layer.name = std::string(name);
  // Backward playback starts from the end; starting at 0, a clip that doesn't loop would finish on
  // its first step.
  layer.raw_s = _speed_scale < 0.0f ? clip->length_s() : 0.0;
  layer.fade_s = std::max(blend_s, 0.0f);
  _layers.push_back(std::move(layer));
  _current = std::string(name);
  _playing = true;
  // Poses the targets at once instead of at the next advance(). Dropping layers has to come after,
  // because apply() still needs the old ones to move their parts to the base.
  apply();
  drop_hidden_layers();
  return {};
}

void AnimationPlayer::stop() {
  // The layers stay, so the pose and the position are kept and seek() still works.
  _playing = false;
}

float AnimationPlayer::current_position_s() const {
  if (_layers.empty()) return 0.0f;
  const Animation* clip = find(_layers.back().name);
  return clip ? layer_time(_layers.back(), *clip) : 0.0f;
}

void AnimationPlayer::seek(float time_s) {
  if (_layers.empty()) return;
  const Animation* clip = find(_layers.back().name);
  if (!clip) return;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp doesn't
  // allow.
  _layers.back().raw_s = std::clamp(time_s, 0.0f, std::max(clip->length_s(), 0.0f));
  apply();
}

void AnimationPlayer::advance(double dt_s) {
  if (!_playing || _layers.empty()) return;
  double step = dt_s * _speed_scale;
  // Fades run on the frame's own time, so a clip held still (speed 0) still finishes fading in.
  auto fade_step = static_cast<float>(std::abs(dt_s));
  for (Layer& layer : _layers) {
    // raw_s is left unwrapped for looping clips; layer_time() folds it into the clip's length.
    layer.raw_s += step;
    layer.faded_s += fade_step;
  }
  bool ended = false;
  Layer& top = _layers.back();
  // Only the top layer can end playback; a clip without looping further down just holds its end
  // pose. At length 1, a step of 0.1 from 0.95 is pulled back to 1.0 and ends the clip.
  if (const Animation* clip = find(top.name); clip && clip->loop_mode() == LoopMode::None) {
    double length = std::max(clip->length_s(), 0.0f);
    if (step > 0.0 && top.raw_s >= length) {
      top.raw_s = length;
      ended = true;
    } else if (step < 0.0 && top.raw_s <= 0.0) {
      top.raw_s = 0.0;
      ended = true;
    }
  }
  if (ended) _playing = false;
  apply();
  drop_hidden_layers();
  // Emitted last, with _playing already false, so a listener can call play(), even for the same
  // clip, without changing the layers while they are in use here.
  if (ended) finished.emit(_current);
}

void AnimationPlayer::enter_tree() {
  // Built outside the tree (a copy, a figure put together before it is added), the targets may be there
  // only now; the pose goes on where it was.
  forget_targets();
  if (!_layers.empty()) apply();
}

void AnimationPlayer::process(double dt_s) {
  // In any other mode, time moves only when advance() is called from elsewhere.
  if (_update_mode == UpdateMode::Frame) advance(dt_s);
}

void AnimationPlayer::drop_hidden_layers() {
  // A layer at full weight hides everything under it. The pose just applied has already moved the parts
  // that only the hidden layers animated to their base, where they stay.
  for (std::size_t i = _layers.size(); i-- > 1;) {
    if (layer_weight(_layers[i]) >= 1.0f) {
      _layers.erase(_layers.begin(), _layers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

float AnimationPlayer::layer_time(const Layer& layer, const Animation& clip) const {
  double length = clip.length_s();
  // Written as a negated test so that a NaN length also returns 0 and never reaches fmod.
  if (!(length > 0.0)) return 0.0f;
  double t = layer.raw_s;
  switch (clip.loop_mode()) {
    case LoopMode::None:
      t = std::clamp(t, 0.0, length);
      break;
    case LoopMode::Loop:
      // fmod keeps the sign of its first argument: at length 2, a time of -0.5 stays -0.5 and the
      // next line makes it 1.5.
      t = std::fmod(t, length);
      if (t < 0.0) t += length;
      break;
    case LoopMode::PingPong:
      // One cycle is there and back. At length 2, a time of 3 is on the way back and gives 4 - 3 =
      // 1.
      t = std::fmod(t, 2.0 * length);
      if (t < 0.0) t += 2.0 * length;
      if (t > length) t = 2.0 * length - t;
      break;
  }
  return static_cast<float>(t);
}

float AnimationPlayer::layer_weight(const Layer& layer) const {
  // No fade means full weight at once, and it avoids dividing by zero. Otherwise 0.1 s into a 0.4
  // s fade gives 0.25.
  if (!(layer.fade_s > 0.0f)) return 1.0f;
  return std::min(1.0f, layer.faded_s / layer.fade_s);
}

// Gives the index of the track's target in _targets, or -1 when the path leads to no fitting node
// or bone. Tracks with the same path share one index, so the position, rotation and scale of a
// bone meet in one Part.
int AnimationPlayer::target_for(const Track& track) {
  auto known = _target_by_path.find(track.path());
  if (known != _target_by_path.end()) {
    const Target& t = _targets[static_cast<std::size_t>(known->second)];
    if (t.bone >= 0 ? t.skeleton.is_alive() : t.node.is_alive()) return known->second;
  }
  Node* root = get_node(_root_path);
  if (!root) return -1;
  std::string_view node_path = track.node_path();
  // An empty node path, as in ":Hips", means the root itself. A failed lookup leaves null, which
  // the casts below pass on as null.
  Node* node = node_path.empty() || node_path == "." ? root : root->get_node(node_path);
  Target target;
  if (std::string_view bone = track.bone_name(); !bone.empty()) {
    auto* skeleton = dynamic_cast<Skeleton3D*>(node);
    int index = skeleton ? skeleton->find_bone(bone) : -1;
    if (index < 0) return -1;
    target.skeleton = skeleton;
    target.bone = index;
  } else {
    auto* node3d = dynamic_cast<Node3D*>(node);
    if (!node3d) return -1;
    target.node = node3d;
  }
  // A dead target is replaced in its old slot, so bindings of other clips that hold this index
  // follow to the new one.
  if (known != _target_by_path.end()) {
    _targets[static_cast<std::size_t>(known->second)] = target;
    return known->second;
  }
  int index = static_cast<int>(_targets.size());
  _targets.push_back(target);
  _target_by_path.emplace(track.path(), index);
  return index;
}

// The list has one entry per track, in track order, with -1 for tracks that found no target. It
// replaces any earlier list for the same stamp.
const std::vector<int>& AnimationPlayer::bind(const Animation& clip) {
  std::vector<int> binding(static_cast<std::size_t>(clip.track_count()));
  for (int k = 0; k < clip.track_count(); ++k)
    binding[static_cast<std::size_t>(k)] = target_for(clip.track(k));
  return _bindings[clip.layout_stamp()] = std::move(binding);
}

// A bone falls back to its rest. A node gives the transform it has now, which an earlier apply()
// may have set.
Trs AnimationPlayer::base_of(const Target& target) const {
  if (target.bone >= 0) {
    Skeleton3D* skeleton = target.skeleton.get();
    return skeleton ? skeleton->bone_rest(target.bone) : Trs{};
  }
  Node3D* node = target.node.get();
  return node ? Trs{node->position(), node->rotation(), node->scale()} : Trs{};
}

void AnimationPlayer::apply() {
  // A player moved to another place (or given one: a copy is made before its parent) finds its
  // targets again.
  if (Node* root = get_node(_root_path); root != _bound_root.get()) {
    forget_targets();
    _bound_root = root;
  }
  // Tells whether a layer has been blended yet. A layer whose clip is gone is skipped without
  // clearing it, so the next one found becomes the bottom.
  bool first = true;
  _blend.assign(_targets.size(), Part{});
  for (const Layer& layer : _layers) {
    const Animation* clip = find(layer.name);
    if (!clip) continue;
    auto bound = _bindings.find(clip->layout_stamp());
    // Adding or removing a track changes the stamp, so an edited clip misses here and is bound
    // again.
    const std::vector<int>& binding = bound != _bindings.end() ? bound->second : bind(*clip);
    float t = layer_time(layer, *clip);
    // The bottom layer has nothing to fade from, so it counts in full even while its own fade is
    // running.
    float w = first ? 1.0f : layer_weight(layer);
    // Sized after bind(), which may have added targets. The layer's parts start empty each time,
    // while the blend keeps what lower layers gave it.
    _layer_parts.assign(_targets.size(), Part{});
    _blend.resize(_targets.size());
    for (int k = 0; k < clip->track_count(); ++k) {
      int target = binding[static_cast<std::size_t>(k)];
      if (target < 0) continue;
      const Track& track = clip->track(k);
      Part& part = _layer_parts[static_cast<std::size_t>(target)];
      switch (track.kind()) {
        case TrackKind::Position:
          part.value.position = track.sample_vec3(t);
          break;
        case TrackKind::Rotation:
          part.value.rotation = track.sample_rotation(t);
          break;
        case TrackKind::Scale:
          part.value.scale = track.sample_vec3(t);
          break;
      }
      part.mask |= bit(track.kind());
    }
    for (std::size_t i = 0; i < _targets.size(); ++i) {
      Part& into = _blend[i];
      const Part& from = _layer_parts[i];
      if (!(into.mask | from.mask)) continue;
      if (first) {
        into = from;
        continue;
      }
      // A part missing on one side blends against the target's base (a bone's rest).
      Trs base;
      // The bits differ when only one side sets a part; if both set the same parts, the base is
      // never read.
      if ((into.mask ^ from.mask) != 0) base = base_of(_targets[i]);
      const Trs& a = into.value;
      // If the blend holds position 10, this layer has no position track and the rest is 4, then a
      // weight of 0.25 gives 8.5, so the part glides to its base instead of jumping.
      auto pick = [&](uint8_t b, const Trs& mine) -> const Trs& { return (from.mask & b) ? mine : base; };
      auto held = [&](uint8_t b) -> const Trs& { return (into.mask & b) ? a : base; };
      Trs out = into.value;
      if ((into.mask | from.mask) & bit(TrackKind::Position))
        out.position = glm::mix(held(bit(TrackKind::Position)).position,
                                pick(bit(TrackKind::Position), from.value).position, w);
      if ((into.mask | from.mask) & bit(TrackKind::Rotation))
        out.rotation = glm::slerp(held(bit(TrackKind::Rotation)).rotation,
                                  pick(bit(TrackKind::Rotation), from.value).rotation, w);
      if ((into.mask | from.mask) & bit(TrackKind::Scale))
        out.scale =
            glm::mix(held(bit(TrackKind::Scale)).scale, pick(bit(TrackKind::Scale), from.value).scale, w);
      into.value = out;
      // Updated last because held() reads the old mask to choose between the blend and the base.
      into.mask |= from.mask;
    }
    first = false;
  }
  for (std::size_t i = 0; i < _blend.size(); ++i) {
    const Part& part = _blend[i];
    // Targets that no layer sets are left alone, so values written by other code survive.
    if (!part.mask) continue;
    const Target& target = _targets[i];
    if (target.bone >= 0) {
      Skeleton3D* skeleton = target.skeleton.get();
      // The bone index was checked when it was resolved, and the skeleton may have been freed or
      // have fewer bones since.
      if (!skeleton || target.bone >= skeleton->bone_count()) continue;
      if (part.mask & bit(TrackKind::Position))
        skeleton->set_bone_pose_position(target.bone, part.value.position);
      if (part.mask & bit(TrackKind::Rotation))
        skeleton->set_bone_pose_rotation(target.bone, part.value.rotation);
      if (part.mask & bit(TrackKind::Scale)) skeleton->set_bone_pose_scale(target.bone, part.value.scale);
    } else if (Node3D* node = target.node.get()) {
      if (part.mask & bit(TrackKind::Position)) node->set_position(part.value.position);
      if (part.mask & bit(TrackKind::Rotation)) node->set_rotation(part.value.rotation);
      if (part.mask & bit(TrackKind::Scale)) node->set_scale(part.value.scale);
    }
  }
}

}  // namespace qv::scene3d

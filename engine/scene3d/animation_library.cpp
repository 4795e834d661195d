/*
 * Each handle points to a table of clips that may be shared with other handles. Reading goes
 * straight to the table, while every change first calls unshare(), and editing a clip then copies
 * that clip too if another table still holds it.
 */
#include "engine/scene3d/animation_library.h"

namespace qv::scene3d {

AnimationLibrary::AnimationLibrary() : _data(std::make_shared<Data>()) {}

void AnimationLibrary::unshare() {
  // The table is copied, its clips still shared with the other handles until each is edited.
  if (_data.use_count() > 1) _data = std::make_shared<Data>(*_data);
}

bool AnimationLibrary::has_animation(std::string_view name) const {
  return _data->clips.find(name) != _data->clips.end();
}

const Animation* AnimationLibrary::animation(std::string_view name) const {
  auto it = _data->clips.find(name);
  return it == _data->clips.end() ? nullptr : it->second.get();
}

Animation* AnimationLibrary::animation_for_edit(std::string_view name) {
  // Checked before unshare() so that a miss doesn't copy the table.
  if (!has_animation(name)) return nullptr;
  unshare();
  // Looked up after unshare(), as the table may be new. A freshly copied table holds a second
  // reference to each clip, which the count below detects.
  auto& clip = _data->clips.find(name)->second;
  if (clip.use_count() > 1) clip = std::make_shared<Animation>(*clip);
  return clip.get();
}

Result<void> AnimationLibrary::add_animation(std::string name, Animation animation) {
  if (name.empty()) return fail("add_animation: an animation needs a name");
  if (name.find('/') != std::string::npos) return fail("add_animation: '/' in the name \"" + name + "\"");
  unshare();
  // Animation declares only copy operations, so this copies despite the move and the stored clip
  // gets a fresh layout stamp. Other handles keep the clip they had.
  _data->clips[std::move(name)] = std::make_shared<Animation>(std::move(animation));
  return {};
}

bool AnimationLibrary::remove_animation(std::string_view name) {
  if (!has_animation(name)) return false;
  unshare();
  _data->clips.erase(_data->clips.find(name));
  return true;
}

std::vector<std::string> AnimationLibrary::animation_names() const {
  std::vector<std::string> names;
  names.reserve(_data->clips.size());
  for (const auto& [name, clip] : _data->clips)
    names.push_back(name);
  return names;
}

Json& AnimationLibrary::meta_for_edit() {
  unshare();
  return _data->meta;
}

bool AnimationLibrary::shares_animation(const AnimationLibrary& other, std::string_view name) const {
  const Animation* a = animation(name);
  // A name missing from both gives two nulls, which doesn't count as sharing.
  return a && a == other.animation(name);
}

}  // namespace qv::scene3d

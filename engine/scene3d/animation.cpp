/*
 * Stores keys as two parallel vectors, times and vec4 values, and samples them by binary search.
 * Positions, scales and quaternions share that one value layout, so a track's kind decides how a
 * value is packed and read. An animation takes a new layout stamp whenever its list of tracks
 * changes, which lets a cache built on track order tell that it is out of date.
 */
#include "engine/scene3d/animation.h"

#include <glm/common.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>

namespace qv::scene3d {

namespace {

// Atomic, so clips made on different threads still get different stamps; the first one is 1.
uint64_t next_stamp() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

glm::vec4 as_vec4(glm::quat q) {
  q = glm::normalize(q);
  return {q.x, q.y, q.z, q.w};
}

// glm's constructor takes w first, while the stored order is x, y, z, w.
glm::quat as_quat(glm::vec4 v) {
  return glm::quat(v.w, v.x, v.y, v.z);
}

}  // namespace

std::string_view Track::node_path() const {
  std::string_view p = _path;
  return p.substr(0, p.find(':'));
}

std::string_view Track::bone_name() const {
  std::string_view p = _path;
  auto colon = p.find(':');
  return colon == std::string_view::npos ? std::string_view{} : p.substr(colon + 1);
}

glm::quat Track::key_rotation(int key) const {
  return as_quat(_values[static_cast<std::size_t>(key)]);
}

void Track::insert(float time_s, glm::vec4 value) {
  auto it = std::lower_bound(_times.begin(), _times.end(), time_s);
  auto at = static_cast<std::size_t>(it - _times.begin());
  // An exact match overwrites the value, so no two keys share a time and the samplers don't divide
  // by a zero gap.
  if (it != _times.end() && *it == time_s) {
    _values[at] = value;
    return;
  }
  _times.insert(it, time_s);
  _values.insert(_values.begin() + static_cast<std::ptrdiff_t>(at), value);
}

void Track::add_key(float time_s, glm::vec3 value) {
  assert(_kind != TrackKind::Rotation && "a rotation track takes quaternion keys");
  insert(time_s, glm::vec4(value, 0.0f));
}

void Track::add_key(float time_s, glm::quat value) {
  assert(_kind == TrackKind::Rotation && "position and scale tracks take vec3 keys");
  insert(time_s, as_vec4(value));
}

void Track::set_key_value(int key, glm::vec3 value) {
  assert(_kind != TrackKind::Rotation && "a rotation track takes quaternion keys");
  _values[static_cast<std::size_t>(key)] = glm::vec4(value, 0.0f);
}

void Track::set_key_value(int key, glm::quat value) {
  assert(_kind == TrackKind::Rotation && "position and scale tracks take vec3 keys");
  _values[static_cast<std::size_t>(key)] = as_vec4(value);
}

void Track::remove_key(int key) {
  _times.erase(_times.begin() + key);
  _values.erase(_values.begin() + key);
}

// With keys at 0, 1 and 2 s, a time of 1.5 finds the key at 2, and one step back gives index 1.
std::size_t Track::key_before(float time_s) const {
  auto it = std::upper_bound(_times.begin(), _times.end(), time_s);
  return it == _times.begin() ? 0 : static_cast<std::size_t>(it - _times.begin()) - 1;
}

glm::vec3 Track::sample_vec3(float time_s) const {
  if (_times.empty()) return _kind == TrackKind::Scale ? glm::vec3(1.0f) : glm::vec3(0.0f);
  std::size_t k = key_before(time_s);
  // The last test is true only before the first key or exactly on a key; past the last key there
  // is no k + 1 to read.
  if (_interpolation == Interpolation::Step || k + 1 >= _times.size() || time_s <= _times[k])
    return glm::vec3(_values[k]);
  // With keys at 1 s and 3 s, a time of 1.5 gives t = 0.25.
  float t = (time_s - _times[k]) / (_times[k + 1] - _times[k]);
  return glm::mix(glm::vec3(_values[k]), glm::vec3(_values[k + 1]), t);
}

glm::quat Track::sample_rotation(float time_s) const {
  if (_times.empty()) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  std::size_t k = key_before(time_s);
  if (_interpolation == Interpolation::Step || k + 1 >= _times.size() || time_s <= _times[k])
    return as_quat(_values[k]);
  float t = (time_s - _times[k]) / (_times[k + 1] - _times[k]);
  return glm::slerp(as_quat(_values[k]), as_quat(_values[k + 1]), t);
}

Animation::Animation() : _layout_stamp(next_stamp()) {}

// A copy can be edited apart from its source, so it takes a stamp of its own instead of the
// source's.
Animation::Animation(const Animation& other)
    : _length_s(other._length_s),
      _loop_mode(other._loop_mode),
      _tracks(other._tracks),
      _meta(other._meta),
      _layout_stamp(next_stamp()) {}

Animation& Animation::operator=(const Animation& other) {
  // Self-assignment changes no track, so the stamp stays and targets resolved under it remain
  // usable.
  if (this == &other) return *this;
  _length_s = other._length_s;
  _loop_mode = other._loop_mode;
  _tracks = other._tracks;
  _meta = other._meta;
  _layout_stamp = next_stamp();
  return *this;
}

Track& Animation::add_track(TrackKind kind, std::string path) {
  _layout_stamp = next_stamp();
  return _tracks.emplace_back(kind, std::move(path));
}

void Animation::remove_track(int index) {
  // Later tracks move down one index, so a list resolved by index under the old stamp no longer
  // fits.
  _layout_stamp = next_stamp();
  _tracks.erase(_tracks.begin() + index);
}

int Animation::find_track(std::string_view path, TrackKind kind) const {
  for (std::size_t i = 0; i < _tracks.size(); ++i)
    if (_tracks[i].kind() == kind && _tracks[i].path() == path) return static_cast<int>(i);
  return -1;
}

}  // namespace qv::scene3d

// Animation: a clip of tracks, each moving one part (position, rotation or scale) of one target over time.
//
// A track's path names its target relative to the animation player's root: "Armature/Skeleton:Hips" is the
// bone "Hips" of the skeleton node at "Armature/Skeleton"; a path without ':' is a Node3D whose own
// position, rotation or scale the track sets. Keys are kept in time order; between two keys a track steps
// (holds the earlier value) or interpolates linearly (rotations by the shorter slerp); before its first key
// and after its last it holds that key's value.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"

namespace qv::scene3d {

enum class TrackKind { Position, Rotation, Scale };
enum class Interpolation { Step, Linear };
enum class LoopMode { None, Loop, PingPong };

class Track {
 public:
  Track(TrackKind kind, std::string path) : _kind(kind), _path(std::move(path)) {}

  TrackKind kind() const { return _kind; }
  const std::string& path() const { return _path; }
  // The node part of the path (before ':') and the bone part (after it; empty for a node track).
  std::string_view node_path() const;
  std::string_view bone_name() const;

  Interpolation interpolation() const { return _interpolation; }
  void set_interpolation(Interpolation mode) { _interpolation = mode; }

  int key_count() const { return static_cast<int>(_times.size()); }
  float key_time(int key) const { return _times[static_cast<std::size_t>(key)]; }
  // Position and scale tracks.
  glm::vec3 key_vec3(int key) const { return glm::vec3(_values[static_cast<std::size_t>(key)]); }
  // Rotation tracks.
  glm::quat key_rotation(int key) const;

  // Inserts a key in time order; a key at the same time is replaced. The vec3 form is for position and
  // scale tracks, the quat form for rotation tracks (normalised here).
  void add_key(float time_s, glm::vec3 value);
  void add_key(float time_s, glm::quat value);
  void set_key_value(int key, glm::vec3 value);
  void set_key_value(int key, glm::quat value);
  void remove_key(int key);

  // The value at a time; a track without keys gives zero position, identity rotation, unit scale.
  glm::vec3 sample_vec3(float time_s) const;
  glm::quat sample_rotation(float time_s) const;

 private:
  void insert(float time_s, glm::vec4 value);
  // The last key at or before time_s (0 when time_s is before the first key).
  std::size_t key_before(float time_s) const;

  TrackKind _kind;
  std::string _path;
  Interpolation _interpolation = Interpolation::Linear;
  std::vector<float> _times;
  std::vector<glm::vec4> _values;  // xyz for position and scale; x, y, z, w of the quaternion for rotation
};

class Animation {
 public:
  Animation();
  Animation(const Animation& other);
  Animation& operator=(const Animation& other);

  // Seconds; keys past the length are never reached by the player.
  float length_s() const { return _length_s; }
  void set_length_s(float length_s) { _length_s = length_s; }
  LoopMode loop_mode() const { return _loop_mode; }
  void set_loop_mode(LoopMode mode) { _loop_mode = mode; }

  int track_count() const { return static_cast<int>(_tracks.size()); }
  const Track& track(int index) const { return _tracks[static_cast<std::size_t>(index)]; }
  Track& track(int index) { return _tracks[static_cast<std::size_t>(index)]; }
  // Adds a track as the last and returns it (valid until the next add or remove).
  Track& add_track(TrackKind kind, std::string path);
  void remove_track(int index);
  // The first track of that kind on that path, or -1.
  int find_track(std::string_view path, TrackKind kind) const;

  // Free-form data kept with the clip (adaptation marks, clip notes); an object.
  const Json& meta() const { return _meta; }
  Json& meta() { return _meta; }

  // Changes whenever tracks are added or removed, unique across all animations: players key their
  // resolved targets by it.
  uint64_t layout_stamp() const { return _layout_stamp; }

 private:
  float _length_s = 1.0f;
  LoopMode _loop_mode = LoopMode::None;
  std::vector<Track> _tracks;
  Json _meta = Json::object();
  uint64_t _layout_stamp;
};

}  // namespace qv::scene3d

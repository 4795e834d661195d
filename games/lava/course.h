// The lava course without its scene: the course data of "games/lava/data/lava-course.json", the rising lava
// of the crater, the road runs, and the queries that every moving thing asks of a level (where it stands,
// which stone it is on, whether the camera's boom hits a stone, how high the lava is, whether it is inside
// the crater, how far the lava may rise behind the slowest player).
//
// The file, a JSON object:
//   {"lavaY": -0.45,                                   lava height of every level
//    "tracks": [{"levels": [<level>, ...]}]}            only the first track is read; 0 easy, 1 medium, 2
//    hard
// a level:
//   {"stones": [{"x", "y" (top), "z", "r", "kind"?, "seg"?, "data"?}, ...],   stone 0 is the start
//    "goal", "checkpointEvery", "gravityK", "speedK", "coyoteS", "bufferS",
//    "hazard"?: {"rate", "gap", "pause"}, "craterEntry"?}
// with kinds "" (plain), "path" (a road stone of the run `seg`), "checkpoint" (the crater entry, whose "data"
// {"cx", "cy", "cz", "rot"} places the crater), "ledge" and "exit".
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "games/lava/rising_hazard.h"

namespace qavrin::lava {

inline constexpr std::string_view COURSE_PATH = "games/lava/data/lava-course.json";
// A course file is refused past these.
inline constexpr std::size_t MAX_COURSE_BYTES = 4u << 20;
inline constexpr std::size_t MAX_LEVELS = 16;
inline constexpr std::size_t MAX_STONES = 4096;

struct CraterPlace {
  float cx = 0, cy = 0, cz = 0, rot = 0;
  // A crater-local point in world space.
  glm::vec3 to_world(glm::vec3 local) const;
};

struct CourseStone {
  float x = 0, y = 0, z = 0, r = 1;
  std::string kind, seg;
  std::optional<CraterPlace> place;  // the "data" of a checkpoint stone
};

struct HazardRule {
  float rate = 0, gap = 0;
  bool pause = false;
};

struct CourseLevel {
  std::vector<CourseStone> stones;
  int goal = 0;
  int checkpoint_every = 0;
  float gravity_k = 0.7f, speed_k = 1, coyote_s = 0.16f, buffer_s = 0.14f;
  std::optional<HazardRule> hazard;
  int crater_entry = -1;  // -1 when absent
};

struct CourseData {
  float lava_y = -0.45f;
  std::vector<CourseLevel> levels;
};

// Reads course data; a file that breaks the shape above (or the caps) is refused with the first fault, in
// Hebrew ("שלב 1, אבן 3: ...", levels and stones counted from 0).
qv::Result<CourseData> parse_course(std::string_view text);
// Reads COURSE_PATH through the app files (packs first) and parses it. A missing or bad file logs a
// warning under "lava" and fails with a Hebrew message fit to show a child's parent.
qv::Result<CourseData> load_course();
qv::Json course_json(const CourseData& data);

// Road runs: maximal sequences of consecutive "path" stones of one `seg`.
bool is_road_body(const std::vector<std::string>& kinds, const std::vector<std::string>& segs, int i);
std::vector<std::vector<int>> road_runs(const std::vector<std::string>& kinds,
                                        const std::vector<std::string>& segs);

// One level in play: the course model and the queries that every moving thing asks of it. Plain data: the
// course scene (CourseView) is a Course with its 3D nodes.
class Course {
 public:
  // How far a stone's top must stand above the lava where it lies to be stood on again after a fall.
  static constexpr float RESPAWN_CLEAR = 0.1f;
  // How far the stones behind a checkpoint sink when the lava cannot rise behind it.
  static constexpr float SINK_M = 1.5f;
  // How long the lava outside the crater takes to rise when a checkpoint is covered.
  static constexpr float COVER_S = 2.5f;

  // Takes one course level (its stones, goal, crater place and rising lava) at the course's lava height.
  void build(const CourseLevel& level, float lava_y);

  int stone_count() const { return static_cast<int>(sx.size()); }
  // The ground height under a body at (x, z) whose feet are at `feet`: the highest top at most 0.35 m above
  // the feet whose disc holds the point (its rim included); 40 m under the lava with none.
  float stand_height(float x, float z, float feet) const;
  // The stone a body at (x, y, z) stands on: of the discs holding the point whose top is within 0.25 m of
  // y, the last in course order; -1 for none.
  int stone_under(float x, float z, float y) const;
  // Whether the point lies inside a drawn stone's column (widened by 0.25 m, from 1.7 m under its top to
  // 0.1 m over it): the camera's boom test. Hidden stones never block.
  bool blocked(float x, float y, float z) const;
  // The lava height at (x, z): feet less than 0.05 m above it have fallen in.
  float drop_at(float x, float z) const;
  // Whether p lies in the crater's zone more than 0.5 m above the crater's floor.
  bool in_crater(glm::vec3 p) const;
  // The height the lava may rise to behind checkpoint c: the lower of c's top less 0.15 and the lowest top
  // after c less `margin`.
  float cover_target(int c, float margin = 0.3f) const;
  // Covers the course behind checkpoint c once, when c is beyond the covered mark: the lava outside the
  // crater rises to cover_target(c) over COVER_S of advance(), or, when the course ahead lies too low for
  // that, every stone before c that has not sunk yet sinks by SINK_M (each stone sinks once) and on_sunk
  // runs. Returns the height covered to, or base_y when c is not beyond the mark.
  float cover_behind(int c);
  // Moves a rise of the lava on by dt seconds.
  void advance(float dt);
  // Where the lava outside the crater is heading: the end of a rise under way, else base_y.
  float base_target() const { return _cover_t >= 0 ? std::max(base_y, _cover_to) : base_y; }

  // Whether stone i stands clear of the lava (its top at least RESPAWN_CLEAR above it), counting a rise
  // under way at its end and the crater's lava at its present level.
  bool is_clear(int i) const;
  // The stone to put a character on that comes back at checkpoint stone i: i itself while it is clear,
  // else the first clear stone after it, else the last stone. Never a stone under covered lava while any
  // later stone is clear.
  int respawn_stone(int i) const;

  bool is_crater_stone(int i) const;
  bool is_hidden_stone(int i) const;
  bool is_sunk(int i) const { return i >= 0 && i < stone_count() && _sunk[static_cast<std::size_t>(i)]; }

  std::vector<float> sx, sy, sz, sr;
  std::vector<std::string> kinds, segs;
  int goal = 0;
  float lava_y = -0.45f;
  float base_y = -0.45f;
  std::optional<CraterPlace> crater_place;
  std::optional<Hazard> hazard;
  int covered = 0;
  // Runs after stones sank (the scene moves their columns and lays the road again).
  std::function<void()> on_sunk;

 private:
  float _cover_from = 0, _cover_to = 0, _cover_t = -1;
  std::vector<bool> _sunk;
};

}  // namespace qavrin::lava

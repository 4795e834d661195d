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

// Reads course data; a file that breaks the shape above (or the caps) is refused with the first fault.
qv::Result<CourseData> parse_course(std::string_view text);
qv::Json course_json(const CourseData& data);

// Road runs: maximal sequences of consecutive "path" stones of one `seg`.
bool is_road_body(const std::vector<std::string>& kinds, const std::vector<std::string>& segs, int i);
std::vector<std::vector<int>> road_runs(const std::vector<std::string>& kinds,
                                        const std::vector<std::string>& segs);

// One level in play.
class Course {
 public:
  void build(const CourseLevel& level, float lava_y);

  int stone_count() const { return static_cast<int>(sx.size()); }
  float stand_height(float x, float z, float feet) const;
  int stone_under(float x, float z, float y) const;
  bool blocked(float x, float y, float z) const;
  float drop_at(float x, float z) const;
  bool in_crater(glm::vec3 p) const;
  float cover_target(int c, float margin = 0.3f) const;
  // Covers the course behind checkpoint c once; the lava outside the crater then rises over 2.5 s of
  // advance().
  float cover_behind(int c);
  void advance(float dt);

  bool is_crater_stone(int i) const;
  bool is_hidden_stone(int i) const;

  std::vector<float> sx, sy, sz, sr;
  std::vector<std::string> kinds, segs;
  int goal = 0;
  float lava_y = -0.45f;
  float base_y = -0.45f;
  std::optional<CraterPlace> crater_place;
  std::optional<Hazard> hazard;
  int covered = 0;

 private:
  float _cover_from = 0, _cover_to = 0, _cover_t = -1;
};

}  // namespace qavrin::lava

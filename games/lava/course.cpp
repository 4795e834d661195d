/*
 * Reads, checks and writes the lava course, and answers where bodies stand and how high the lava
 * is. Bytes go from load_course() through parse_course() and parse_level(), which stop at the
 * first fault with a message naming the level and stone, and course_json() writes the same shape
 * back. Course::build() then unpacks one level into parallel arrays, one slot per stone, and must
 * run before the queries mean anything. In play, cover_behind() starts a rise of the lava or sinks
 * stones, and advance() carries the rise on. The queries read the current tops, so they follow
 * both changes.
 */
#include "games/lava/course.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/io/app_files.h"
#include "engine/io/json_util.h"
#include "games/lava/crater/crater_plan.h"
#include "kit/road.h"

namespace qavrin::lava {

using qv::Json;

// Turns about the vertical axis, then shifts to the crater's centre. With rot at a quarter turn,
// local (1, 0, 0) lands one unit towards world -z from the centre, and local (0, 0, 1) one unit
// towards +x.
glm::vec3 CraterPlace::to_world(glm::vec3 p) const {
  const float c = std::cos(rot), s = std::sin(rot);
  return {cx + p.x * c + p.z * s, cy + p.y, cz - p.x * s + p.z * c};
}

namespace {

constexpr std::string_view KINDS[] = {"", "path", "checkpoint", "ledge", "exit"};

std::optional<float> number(const Json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Bounded while still a double, so that the narrowing below cannot overflow and later sums of
  // coordinates stay finite.
  if (!std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
  return static_cast<float>(v);
}

std::optional<int> whole(const Json& j, std::string_view key) {
  auto it = j.find(key);
  // A fraction such as 1.5 is refused, not truncated to an index that would pass for a real stone.
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<std::string> text(const Json& j, std::string_view key) {
  auto it = j.find(key);
  // An absent key is allowed and gives an empty text; nullopt is kept for a value of the wrong
  // type, so callers can refuse that alone.
  if (it == j.end()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

qv::Result<CourseLevel> parse_level(const Json& j, std::size_t index) {
  auto refuse = [&](std::string_view why) { return qv::fail(fmt::format("שלב {}: {}", index, why)); };
  if (!j.is_object()) return refuse("השלב אינו אובייקט");
  const Json& stones = qv::io::get_path(j, "stones");
  if (!stones.is_array() || stones.empty() || stones.size() > MAX_STONES)
    return refuse(fmt::format("ב-\"stones\" צריכות להיות 1 עד {} אבנים", MAX_STONES));
  CourseLevel level;
  for (std::size_t i = 0; i < stones.size(); ++i) {
    const Json& s = stones[i];
    auto bad = [&](std::string_view why) { return refuse(fmt::format("אבן {}: {}", i, why)); };
    if (!s.is_object()) return bad("האבן אינה אובייקט");
    CourseStone stone;
    auto x = number(s, "x"), y = number(s, "y"), z = number(s, "z"), r = number(s, "r");
    // The tests for missing numbers come first, since *r may only be read once r holds a value.
    if (!x || !y || !z || !r || *r <= 0) return bad("\"x\", \"y\", \"z\" ו-\"r\" חיובי צריכים להיות מספרים");
    stone.x = *x;
    stone.y = *y;
    stone.z = *z;
    stone.r = *r;
    auto kind = text(s, "kind"), seg = text(s, "seg");
    if (!kind || std::find(std::begin(KINDS), std::end(KINDS), *kind) == std::end(KINDS))
      return bad("\"kind\" אינו אחד מ-\"path\", \"checkpoint\", \"ledge\", \"exit\"");
    if (!seg) return bad("\"seg\" אינו טקסט");
    stone.kind = *kind;
    stone.seg = *seg;
    auto data = s.find("data");
    if (data != s.end() && stone.kind == "checkpoint" && !data->is_object() && !data->is_null())
      return bad("\"data\" אינו אובייקט");
    // Null or an empty object leaves the checkpoint without a crater place. On stones of other
    // kinds "data" is ignored, whatever its type.
    if (data != s.end() && data->is_object() && !data->empty() && stone.kind == "checkpoint") {
      auto cx = number(*data, "cx"), cy = number(*data, "cy"), cz = number(*data, "cz"),
           rot = number(*data, "rot");
      if (!cx || !cy || !cz || !rot) return bad("מקום הלוע צריך \"cx\", \"cy\", \"cz\" ו-\"rot\"");
      stone.place = CraterPlace{*cx, *cy, *cz, *rot};
    }
    level.stones.push_back(std::move(stone));
  }
  const int count = static_cast<int>(level.stones.size());
  auto goal = whole(j, "goal"), every = whole(j, "checkpointEvery");
  // Checked only after the stones are read, because the upper bound is their count: with 5 stones
  // the goal may be 0 to 4.
  if (!goal || *goal < 0 || *goal >= count) return refuse("\"goal\" אינו אבן של השלב");
  if (!every || *every < 0) return refuse("\"checkpointEvery\" אינו מספר שלם של 0 או יותר");
  level.goal = *goal;
  level.checkpoint_every = *every;
  auto gk = number(j, "gravityK"), sk = number(j, "speedK"), cs = number(j, "coyoteS"),
       bs = number(j, "bufferS");
  if (!gk || !sk || !cs || !bs || *gk <= 0 || *sk <= 0 || *cs < 0 || *bs < 0)
    return refuse(
        "\"gravityK\", \"speedK\", \"coyoteS\" ו-\"bufferS\" צריכים להיות מספרים (השניים "
        "הראשונים חיוביים)");
  level.gravity_k = *gk;
  level.speed_k = *sk;
  level.coyote_s = *cs;
  level.buffer_s = *bs;
  // Leaving the key out is the one way to have no hazard; a null value is refused as not an
  // object.
  if (auto h = j.find("hazard"); h != j.end()) {
    if (!h->is_object()) return refuse("\"hazard\" אינו אובייקט");
    auto rate = number(*h, "rate"), gap = number(*h, "gap");
    auto pause = h->find("pause");
    if (!rate || !gap || pause == h->end() || !pause->is_boolean())
      return refuse("\"hazard\" צריך \"rate\", \"gap\" ו-\"pause\"");
    level.hazard = HazardRule{*rate, *gap, pause->get<bool>()};
  }
  if (auto e = j.find("craterEntry"); e != j.end()) {
    auto entry = whole(j, "craterEntry");
    if (!entry || *entry < 0 || *entry >= count) return refuse("\"craterEntry\" אינו אבן של השלב");
    level.crater_entry = *entry;
  }
  const bool placed = std::any_of(level.stones.begin(), level.stones.end(), [](auto& s) { return s.place; });
  // Course::build() takes the lava's floor and first stone from the entry, so without one it would
  // leave the crater with no rising lava.
  if (level.hazard && placed && level.crater_entry < 0) return refuse("ללוע עם לבה עולה חסר \"craterEntry\"");
  return level;
}

}  // namespace

qv::Result<CourseData> parse_course(std::string_view bytes) {
  // The size cap comes before parsing, so an oversized file costs no parse.
  if (bytes.size() > MAX_COURSE_BYTES) return qv::fail("קובץ המסלול גדול מדי");
  auto json = qv::io::parse_json(bytes);
  if (!json) return qv::fail("קובץ המסלול אינו JSON תקין: " + json.error().message);
  if (!json->is_object()) return qv::fail("המסלול אינו אובייקט");
  CourseData data;
  auto lava = number(*json, "lavaY");
  if (!lava) return qv::fail("\"lavaY\" אינו מספר");
  data.lava_y = *lava;
  const Json& tracks = qv::io::get_path(*json, "tracks");
  if (!tracks.is_array() || tracks.empty() || !tracks[0].is_object())
    return qv::fail("ב-\"tracks\" אין מסלול");
  const Json& levels = qv::io::get_path(tracks[0], "levels");
  if (!levels.is_array() || levels.empty() || levels.size() > MAX_LEVELS)
    return qv::fail(fmt::format("במסלול הראשון צריכים להיות 1 עד {} שלבים", MAX_LEVELS));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    auto level = parse_level(levels[i], i);
    // The message already names the level and stone, so it goes up unchanged.
    if (!level) return qv::fail(level.error().message);
    data.levels.push_back(std::move(*level));
  }
  return data;
}

qv::Result<CourseData> load_course() {
  auto text = qv::io::read_app_file(COURSE_PATH);
  if (!text) {
    qv::log_warning("lava", "המסלול {} לא נקרא: {}", COURSE_PATH, text.error().message);
    // The reason for a failed read goes to the log alone, while a parse fault below is also passed
    // on to the caller.
    return qv::fail("לא מצאנו את מסלול הלבה");
  }
  auto data = parse_course(*text);
  if (!data) {
    qv::log_warning("lava", "המסלול {} פגום: {}", COURSE_PATH, data.error().message);
    return qv::fail("מסלול הלבה פגום: " + data.error().message);
  }
  return data;
}

Json course_json(const CourseData& data) {
  // Three decimals are a millimetre: plenty, and the file stays readable.
  auto r3 = [](float v) { return std::round(static_cast<double>(v) * 1000) / 1000; };
  Json levels = Json::array();
  for (const CourseLevel& level : data.levels) {
    Json stones = Json::array();
    for (const CourseStone& s : level.stones) {
      Json j = {{"x", r3(s.x)}, {"y", r3(s.y)}, {"z", r3(s.z)}, {"r", r3(s.r)}};
      if (!s.kind.empty()) j["kind"] = s.kind;
      if (!s.seg.empty()) j["seg"] = s.seg;
      // The angle keeps six decimals because its error grows with distance: half a thousandth of a
      // radian would already move a point 10 m out by 5 mm.
      if (s.place)
        j["data"] = {{"cx", r3(s.place->cx)},
                     {"cy", r3(s.place->cy)},
                     {"cz", r3(s.place->cz)},
                     {"rot", std::round(static_cast<double>(s.place->rot) * 1e6) / 1e6}};
      stones.push_back(std::move(j));
    }
    Json l = {{"stones", std::move(stones)},
              {"goal", level.goal},
              {"checkpointEvery", level.checkpoint_every},
              {"gravityK", r3(level.gravity_k)},
              {"speedK", r3(level.speed_k)},
              {"coyoteS", r3(level.coyote_s)},
              {"bufferS", r3(level.buffer_s)}};
    if (level.hazard)
      l["hazard"] = {
          {"rate", r3(level.hazard->rate)}, {"gap", r3(level.hazard->gap)}, {"pause", level.hazard->pause}};
    // A written -1 would be refused on reading, so an absent entry is left out.
    if (level.crater_entry >= 0) l["craterEntry"] = level.crater_entry;
    levels.push_back(std::move(l));
  }
  // The innermost braces make the object with "levels"; the pair around them makes "tracks" an
  // array of one.
  return {{"lavaY", r3(data.lava_y)}, {"tracks", {{{"levels", std::move(levels)}}}}};
}

bool is_road_body(const std::vector<std::string>& kinds, const std::vector<std::string>& segs, int i) {
  return Road::is_body(kinds, segs, i);
}

std::vector<std::vector<int>> road_runs(const std::vector<std::string>& kinds,
                                        const std::vector<std::string>& segs) {
  return Road::runs(kinds, segs);
}

// Clears everything an earlier level left behind except on_sunk, which stays connected across
// levels.
void Course::build(const CourseLevel& level, float lava) {
  // lava_y keeps the starting height, while base_y moves with each rise.
  lava_y = base_y = lava;
  goal = level.goal;
  sx.clear();
  sy.clear();
  sz.clear();
  sr.clear();
  kinds.clear();
  segs.clear();
  crater_place.reset();
  hazard.reset();
  covered = 0;
  _cover_t = -1;
  _sunk.assign(level.stones.size(), false);
  for (const CourseStone& s : level.stones) {
    sx.push_back(s.x);
    sy.push_back(s.y);
    sz.push_back(s.z);
    sr.push_back(s.r);
    kinds.push_back(s.kind);
    segs.push_back(s.seg);
    if (s.place) crater_place = s.place;
  }
  // The entry test also guards the index into sy below, which would otherwise be -1.
  if (crater_place && level.hazard && level.crater_entry >= 0) {
    HazardSetup setup;
    setup.start_y = lava_y;
    setup.rate = level.hazard->rate;
    setup.gap = level.hazard->gap;
    setup.pause = level.hazard->pause;
    setup.from_stone = level.crater_entry + 1;
    setup.floor_y = sy[level.crater_entry];
    // The drawn crater lava stops at LAVA_MAX: the lava that kills stops there too.
    setup.max_y = crater_place->cy + LAVA_MAX;
    setup.zone_c = {crater_place->cx, crater_place->cz};
    setup.zone_r = R_IN + 0.5f;
    hazard.emplace();
    hazard->setup(setup);
  }
}

float Course::stand_height(float x, float z, float feet) const {
  float best = lava_y - 40;
  for (int i = 0; i < stone_count(); ++i) {
    const float dx = x - sx[i], dz = z - sz[i];
    // A top far below the feet still counts, so a body in the air learns what lies under it.
    if (sy[i] <= feet + 0.35f && sy[i] > best && dx * dx + dz * dz <= sr[i] * sr[i]) best = sy[i];
  }
  return best;
}

int Course::stone_under(float x, float z, float y) const {
  int found = -1;
  for (int i = 0; i < stone_count(); ++i) {
    const float dx = x - sx[i], dz = z - sz[i];
    // The later stone wins even when it is lower: with tops 0.2 then 0 and y at 0.2, this gives
    // the second stone while stand_height() gives 0.2.
    if (std::abs(y - sy[i]) <= 0.25f && dx * dx + dz * dz <= sr[i] * sr[i]) found = i;
  }
  return found;
}

bool Course::blocked(float x, float y, float z) const {
  for (int i = 0; i < stone_count(); ++i) {
    if (is_hidden_stone(i)) continue;
    const float dx = x - sx[i], dz = z - sz[i], rr = sr[i] + 0.25f;
    if (y >= sy[i] - 1.7f && y <= sy[i] + 0.1f && dx * dx + dz * dz < rr * rr) return true;
  }
  return false;
}

float Course::drop_at(float x, float z) const {
  // base_y is handed in as the height that holds outside the crater's zone.
  return hazard ? hazard->at(x, z, base_y) : base_y;
}

bool Course::in_crater(glm::vec3 p) const {
  return hazard && crater_place && hazard->in_zone(p.x, p.z) && p.y > crater_place->cy + 0.5f;
}

float Course::cover_target(int c, float margin) const {
  // The 0.15 is more than RESPAWN_CLEAR, so the checkpoint itself can still be respawned on after
  // the rise.
  float target = sy[c] - 0.15f;
  // After the last stone the range is empty and min_element would return end(), which must not be
  // read.
  if (c + 1 < stone_count()) {
    const float lowest = *std::min_element(sy.begin() + c + 1, sy.end());
    target = std::min(target, lowest - margin);
  }
  return target;
}

float Course::cover_behind(int c) {
  // The mark starts at 0, so stone 0 never triggers a covering.
  if (c <= covered || c >= stone_count()) return base_y;
  covered = c;
  const float target = cover_target(c, 0.3f);
  if (target > base_y + 0.001f) {
    // Starts from the present height, so a covering in the middle of a rise goes on without a
    // jump, over a fresh COVER_S.
    _cover_from = base_y;
    _cover_to = target;
    _cover_t = 0;
  } else {
    // A later checkpoint that cannot raise the lava either sinks only the stones not sunk yet: a stone that
    // went down once stays where it went.
    bool sank = false;
    for (int i = 0; i < c; ++i) {
      if (_sunk[static_cast<std::size_t>(i)]) continue;
      _sunk[static_cast<std::size_t>(i)] = true;
      sy[i] -= SINK_M;
      sank = true;
    }
    // Called once, after all the tops have moved, so the listener sees the finished state; not
    // called when nothing sank.
    if (sank && on_sunk) on_sunk();
  }
  // After a sinking this is not the lava's height: with the lowest top ahead at -0.3 it returns
  // -0.6 while base_y stays at -0.45.
  return target;
}

void Course::advance(float dt) {
  // Written as a negation so that a NaN dt is turned away along with negative ones.
  if (_cover_t < 0 || !(dt >= 0)) return;
  _cover_t = std::min(COVER_S, _cover_t + dt);
  // A straight line in time: from -0.45 to 0.35, 1.25 s of the 2.5 give -0.45 + 0.8 * 0.5 = -0.05.
  // The crater's own lava is not moved here.
  base_y = _cover_from + (_cover_to - _cover_from) * (_cover_t / COVER_S);
  if (_cover_t >= COVER_S) _cover_t = -1;
}

bool Course::is_clear(int i) const {
  if (i < 0 || i >= stone_count()) return false;
  // Uses the end of the rise, so nobody is put on a stone about to go under: a top at 0.3 is not
  // clear once the lava heads for 0.45, however low it still is.
  const float base = base_target();
  const float lava = hazard ? hazard->at(sx[i], sz[i], base) : base;
  return sy[i] - lava >= RESPAWN_CLEAR;
}

int Course::respawn_stone(int i) const {
  // Without this, the clamp below would get an upper bound of -1 under its lower bound of 0.
  if (stone_count() == 0) return -1;
  i = std::clamp(i, 0, stone_count() - 1);
  // Searches forwards only, since coverings drown or sink what lies behind.
  for (int k = i; k < stone_count(); ++k) {
    if (is_clear(k)) return k;
  }
  // This fallback may itself not be clear; callers that need certainty must ask is_clear().
  return stone_count() - 1;
}

bool Course::is_crater_stone(int i) const {
  // i must be a valid index. Without a crater place, ledges and exits count as ordinary stones.
  return crater_place && (kinds[i] == "ledge" || kinds[i] == "exit");
}

bool Course::is_hidden_stone(int i) const {
  // Hidden stones are skipped by blocked() alone; they still carry bodies and count in
  // stone_count().
  return is_crater_stone(i) || is_road_body(kinds, segs, i);
}

}  // namespace qavrin::lava

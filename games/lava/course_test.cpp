#include "games/lava/course.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "games/lava/crater/crater_plan.h"

namespace qavrin::lava {
namespace {

// Whole records, so that each case names only what it sets.
CourseStone stone(float x, float y, float z, float r, std::string kind = {}, std::string seg = {}) {
  CourseStone s;
  s.x = x, s.y = y, s.z = z, s.r = r;
  s.kind = std::move(kind), s.seg = std::move(seg);
  return s;
}

CourseLevel level_of(std::vector<CourseStone> stones) {
  CourseLevel level;
  level.stones = std::move(stones);
  return level;
}

TEST(Course, StandsOnTheHighestTopWithinAStepAndFindsTheLaterStoneUnderfoot) {
  Course c;
  // Two overlapping discs at (0, 0), tops 0.0 and 0.2; a third at (5, 0) with its top 0.35 above 0.
  c.build(
      level_of({stone(0, 0.0f, 0, 1), stone(0.5f, 0.2f, 0, 1), stone(5, 0.35f, 0, 1), stone(8, 0.36f, 0, 1)}),
      -0.45f);
  struct Case {
    float x, z, feet, stand;
    int under;
  };
  const Case cases[] = {
      {0.2f, 0, 0.0f, 0.2f, 1},   // both tops within the step: the higher one; underfoot the later stone
      {-0.9f, 0, 0.0f, 0.0f, 0},  // only the first disc holds the point
      {-1.0f, 0, 0.0f, 0.0f, 0},  // exactly on the first disc's rim
      {5, 0, 0.0f, 0.35f, -1},    // a top 0.35 above the feet is stepped onto (underfoot only within 0.25)
      {8, 0, 0.0f, -40.45f, -1},  // one 0.36 above is not: nothing under the point, 40 m below the lava
      {20, 0, 0.0f, -40.45f, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "at " << k.x << ", " << k.z);
    EXPECT_FLOAT_EQ(c.stand_height(k.x, k.z, k.feet), k.stand);
    EXPECT_EQ(c.stone_under(k.x, k.z, k.feet), k.under);
  }
}

TEST(Course, BlocksTheBoomInsideVisibleColumnsOnly) {
  Course c;
  // Stones 0 and 1 are a road run: 0 is a road body (hidden under the strip), 1 its drawn end.
  c.build(level_of({stone(0, 0, 0, 1, "path", "a"), stone(3, 0, 0, 1, "path", "a"), stone(6, 0, 0, 1)}),
          -0.45f);
  EXPECT_FALSE(c.blocked(0, -0.5f, 0)) << "a road body never blocks";
  EXPECT_TRUE(c.blocked(3, -0.5f, 0));
  EXPECT_TRUE(c.blocked(6 + 1.24f, 0.1f, 0));
  EXPECT_FALSE(c.blocked(6 + 1.25f, 0, 0)) << "the rim of the widened circle does not block";
  EXPECT_FALSE(c.blocked(6, 0.11f, 0)) << "above the top";
  EXPECT_FALSE(c.blocked(6, -1.71f, 0)) << "below the column";
}

TEST(Course, CoversBehindACheckpointOnceByRaisingTheLavaOrSinkingTheStones) {
  Course c;
  c.build(level_of({stone(0, 0, 0, 1), stone(0, 0.5f, 3, 1), stone(0, 1.0f, 6, 1), stone(0, 0.9f, 9, 1),
                    stone(0, 2.0f, 12, 1)}),
          -0.45f);
  EXPECT_FLOAT_EQ(c.cover_target(1), 0.35f)
      << "the checkpoint's top less 0.15 when the course ahead is higher";
  EXPECT_FLOAT_EQ(c.cover_target(2), 0.6f) << "the lowest top ahead less the margin";
  EXPECT_FLOAT_EQ(c.cover_target(4), 1.85f) << "the last stone: only its own top counts";

  EXPECT_FLOAT_EQ(c.cover_behind(1), 0.35f);
  c.advance(1.25f);
  EXPECT_NEAR(c.base_y, -0.05f, 1e-5f) << "halfway through the 2.5 s rise";
  c.advance(5);
  EXPECT_FLOAT_EQ(c.base_y, 0.35f);
  EXPECT_FLOAT_EQ(c.drop_at(50, 50), 0.35f) << "no hazard: the lava outside the crater everywhere";
  EXPECT_FLOAT_EQ(c.cover_behind(1), 0.35f) << "the same checkpoint again changes nothing";
  EXPECT_FLOAT_EQ(c.cover_behind(0), 0.35f) << "nor does a lower one";

  // Here the course ahead of stone 2 lies too low to raise the lava: the stones behind it sink instead.
  Course low;
  low.build(level_of({stone(0, 0, 0, 1), stone(0, 0.2f, 3, 1), stone(0, 0.3f, 6, 1), stone(0, -0.3f, 9, 1),
                      stone(0, 1.0f, 12, 1)}),
            -0.45f);
  EXPECT_FLOAT_EQ(low.cover_behind(2), -0.6f);
  low.advance(5);
  EXPECT_FLOAT_EQ(low.base_y, -0.45f);
  EXPECT_FLOAT_EQ(low.sy[0], -1.5f);
  EXPECT_FLOAT_EQ(low.sy[1], -1.3f);
  EXPECT_FLOAT_EQ(low.sy[2], 0.3f) << "the checkpoint itself stays";
}

TEST(Course, SinksEachStoneOnceWhateverTheCheckpointsThatCannotRaiseTheLava) {
  Course c;
  // The course ahead of stones 2 and 4 lies too low to raise the lava: both coverings sink stones.
  c.build(level_of({stone(0, 0, 0, 1), stone(0, 0.2f, 3, 1), stone(0, 0.3f, 6, 1), stone(0, 0.4f, 9, 1),
                    stone(0, 0.5f, 12, 1), stone(0, -0.4f, 15, 1)}),
          -0.45f);
  int refreshes = 0;
  c.on_sunk = [&] { ++refreshes; };
  c.cover_behind(2);
  c.cover_behind(4);
  const float want[] = {-1.5f, -1.3f, -1.2f, -1.1f, 0.5f, -0.4f};
  for (int i = 0; i < c.stone_count(); ++i) {
    SCOPED_TRACE(testing::Message() << "stone " << i);
    EXPECT_FLOAT_EQ(c.sy[i], want[i]) << "stones 0 and 1 went down with the first covering only";
    EXPECT_EQ(c.is_sunk(i), i < 4);
  }
  EXPECT_EQ(refreshes, 2);
  c.cover_behind(5);  // nothing left to sink before 5 but stone 4
  EXPECT_FLOAT_EQ(c.sy[4], -1.0f);
  EXPECT_FLOAT_EQ(c.sy[0], -1.5f);
  EXPECT_EQ(refreshes, 3);
}

TEST(Course, RespawnsOnTheCheckpointOnlyWhileItStandsClearOfTheLava) {
  Course c;
  // Checkpoint 1 will be covered by the lava that rises behind checkpoint 3 (to 0.6 - 0.15 = 0.45).
  c.build(level_of({stone(0, 0, 0, 1), stone(0, 0.3f, 3, 1), stone(0, 0.4f, 6, 1), stone(0, 0.6f, 9, 1),
                    stone(0, 1.2f, 12, 1)}),
          -0.45f);
  EXPECT_EQ(c.respawn_stone(1), 1) << "nothing covered yet";
  c.cover_behind(3);
  struct Case {
    float advance_s;
    int checkpoint, want;
  };
  const Case cases[] = {
      {0, 1, 3},   // the rise has only begun, but it will cover 1 and 2: the first stone it leaves clear
      {0, 3, 3},   // the checkpoint the lava rose behind stays 0.15 clear
      {5, 0, 3},   // risen: stone 0 lies under it
      {0, 4, 4},   // ahead of the lava
      {0, 9, 4},   // past the last stone: the last stone
      {0, -2, 3},  // before the first: from stone 0 on
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "checkpoint " << k.checkpoint);
    c.advance(k.advance_s);
    EXPECT_EQ(c.respawn_stone(k.checkpoint), k.want);
    EXPECT_TRUE(c.is_clear(c.respawn_stone(k.checkpoint)));
  }
  EXPECT_FALSE(c.is_clear(1));
}

TEST(Course, TheCraterLavaCountsOnlyInsideTheCraterOfALevelWithARisingLava) {
  CourseLevel level = level_of({stone(0, 0, 0, 1, "checkpoint"), stone(0, 0.9f, 3, 1, "ledge"),
                                stone(0, 1.8f, 6, 1, "exit"), stone(30, 1, 0, 1)});
  level.stones[0].place = CraterPlace{0, 0, 3, 0};
  level.crater_entry = 0;
  Course bare;  // a crater place but no rising lava: no hazard
  bare.build(level, -0.45f);
  level.hazard = HazardRule{0.5f, 1.0f, false};
  Course c;
  c.build(level, -0.45f);
  ASSERT_TRUE(c.hazard);
  EXPECT_FALSE(bare.hazard);
  c.hazard->level = 1.2f;
  struct Case {
    glm::vec3 p;
    float drop;
    bool in;
  };
  const Case cases[] = {
      {{0, 1.0f, 3}, 1.2f, true},      // on the ledge, inside the zone
      {{0, 0.5f, 3}, 1.2f, false},     // in the zone, but only 0.5 above the crater's floor
      {{10.5f, 1, 3}, 1.2f, true},     // on the zone's rim
      {{10.6f, 1, 3}, -0.45f, false},  // just outside
      {{30, 1, 0}, -0.45f, false},     // far out on the course
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.p.x << ", " << k.p.y << ", " << k.p.z);
    EXPECT_FLOAT_EQ(c.drop_at(k.p.x, k.p.z), k.drop);
    EXPECT_EQ(c.in_crater(k.p), k.in);
    EXPECT_FLOAT_EQ(bare.drop_at(k.p.x, k.p.z), -0.45f);
    EXPECT_FALSE(bare.in_crater(k.p));
  }
  EXPECT_EQ(c.respawn_stone(1), 2) << "the ledge lies under the crater's lava";
  EXPECT_EQ(c.stone_count(), 4) << "hidden stones count";
}

TEST(CraterPlan, LaysTheLedgesUpTheWallAndTheConeWithinReach) {
  const CraterPlan plan = crater_plan();
  ASSERT_EQ(plan.ledges.size(), 21u);
  std::string kinds;
  for (const Ledge& l : plan.ledges)
    kinds += l.kind;
  EXPECT_EQ(kinds, "mmlmmlmmlmmlmmlmmllll");
  EXPECT_NEAR(plan.ledges[0].origin.x, 9.275f, 1e-3f);
  EXPECT_NEAR(plan.ledges[0].origin.z, 4.480f, 1e-3f);
  EXPECT_NEAR(plan.ledges[0].stand.x, 8.410f, 1e-3f);
  EXPECT_NEAR(plan.ledges[0].stand.z, 4.063f, 1e-3f);
  EXPECT_NEAR(plan.ledges[20].top_y, 18.5f, 1e-4f);
  EXPECT_NEAR(plan.ledges[20].theta, 6.703f, 1e-3f);
  float widest = 0;
  for (std::size_t i = 1; i < plan.ledges.size(); ++i) {
    const Ledge &a = plan.ledges[i - 1], &b = plan.ledges[i];
    widest = std::max(widest, glm::distance(a.stand, b.stand) - a.stand_r - b.stand_r);
  }
  EXPECT_NEAR(widest, 0.682f, 1e-3f);
  EXPECT_FLOAT_EQ(surface_r(-3), 10);
  EXPECT_FLOAT_EQ(surface_r(15.5f), 6.8f);
  EXPECT_FLOAT_EQ(surface_r(25), 3.6f);
}

TEST(CourseFile, RefusesWhatBreaksItsShape) {
  const std::string good_stone = R"({"x":0,"y":0,"z":0,"r":1})";
  auto file = [&](std::string level) { return R"({"lavaY":-0.45,"tracks":[{"levels":[)" + level + "]}]}"; };
  auto level = [&](std::string stones, std::string extra = "") {
    return R"({"stones":[)" + stones + R"(],"goal":0,"checkpointEvery":0,"gravityK":0.7,"speedK":1,)" +
           R"("coyoteS":0.16,"bufferS":0.14)" + extra + "}";
  };
  EXPECT_TRUE(parse_course(file(level(good_stone))));
  const std::string bad[] = {
      "[]",
      R"({"lavaY":"low","tracks":[]})",
      file(""),
      file(level("")),
      file(level(R"({"x":0,"y":0,"z":0,"r":0})")),
      file(level(R"({"x":0,"y":0,"z":0,"r":1,"kind":"lava"})")),
      file(level(good_stone, R"(,"goal":3)")),
      file(level(R"({"x":0,"y":0,"z":0,"r":1,"kind":"checkpoint","data":{"cx":0,"cy":0,"cz":0,"rot":0}})",
                 R"(,"hazard":{"rate":0.3,"gap":1,"pause":true})")),
      file(level(good_stone, R"(,"hazard":{"rate":0.3})")),
      file(level(R"({"x":0,"y":0,"z":0,"r":-1})")),
      file(level(R"({"x":0,"y":0,"z":"0","r":1})")),
      file(level(R"({"x":0,"y":0,"r":1})")),
      file(level(R"({"x":0,"y":0,"z":0,"r":1,"kind":"checkpoint","data":7})")),
      file(level(R"({"x":0,"y":0,"z":0,"r":1,"kind":"checkpoint","data":{"cx":0,"cy":0,"cz":0}})")),
      file(R"({"stones":[{"x":0,"y":0,"z":0,"r":1}],"goal":0,"checkpointEvery":0,"gravityK":0,"speedK":1,)"
           R"("coyoteS":0.16,"bufferS":0.14})"),
      file(R"({"stones":[{"x":0,"y":0,"z":0,"r":1}],"goal":0,"checkpointEvery":0,"gravityK":0.7,)"
           R"("coyoteS":0.16,"bufferS":0.14})"),
      file(level(good_stone, R"(,"craterEntry":1.5)")),
      R"({"lavaY":-0.45,"tracks":[{"levels":[]}]})",
      R"({"lavaY":-0.45,"tracks":[{"levels":[)",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    auto parsed = parse_course(text);
    ASSERT_FALSE(parsed);
    // Hebrew, for the message the game shows.
    EXPECT_NE(parsed.error().message.find("\xd7"), std::string::npos) << parsed.error().message;
  }
}

TEST(CourseFile, LoadsThroughTheAppFilesAndRefusesABadFileWithAHebrewMessageAndALogLine) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "course_load";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "games/lava/data");
  std::vector<std::string> logged;
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    logged.push_back(fmt::format("[{}] {}", tag, text));
  });
  qv::io::mount(std::make_shared<qv::io::FolderSource>(dir), "course_load");
  struct Case {
    const char* text;  // null: no file
    bool ok;
  };
  const Case cases[] = {
      {nullptr, false},
      {"{\"lavaY\": ", false},
      {R"({"lavaY":-0.45,"tracks":[{"levels":[{"stones":[],"goal":0}]}]})", false},
      {R"({"lavaY":-0.45,"tracks":[{"levels":[{"stones":[{"x":0,"y":0,"z":0,"r":1}],"goal":0,)"
       R"("checkpointEvery":0,"gravityK":0.7,"speedK":1,"coyoteS":0.16,"bufferS":0.14}]}]})",
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text ? k.text : "no file");
    std::filesystem::remove(dir / COURSE_PATH);
    if (k.text) {
      ASSERT_TRUE(qv::io::write_file_atomic(dir / COURSE_PATH, k.text));
    }
    logged.clear();
    auto data = load_course();
    ASSERT_EQ(data.has_value(), k.ok);
    if (k.ok) {
      EXPECT_EQ(data->levels.size(), 1u);
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(data.error().message.rfind("\xd7", 0), 0u) << "Hebrew from its first word";
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].rfind("[lava] ", 0), 0u) << logged[0];
    }
  }
  qv::io::unmount("course_load");
}

// One jump as the actor makes it: a run-up on stone a toward stone b at `speed`, a jump from a's front edge
// (after the 0.12 s crouch), the stick let go once above b's centre; true when the actor ends standing on b
// without touching the lava on the way.
bool jump_lands(const Course& c, const CourseLevel& level, int a, int b, float speed) {
  const glm::vec2 from(c.sx[a], c.sz[a]), to(c.sx[b], c.sz[b]);
  const glm::vec2 dir = glm::length(to - from) > 1e-4f ? glm::normalize(to - from) : glm::vec2(0, 1);
  glm::vec2 p = from - dir * (c.sr[a] * 0.7f);
  float y = c.sy[a], vy = 0;
  bool air = false, crouch = false, jumped = false;
  float crouch_t = 0;
  const float g = 12.0f * level.gravity_k, dt = 1.0f / 120;
  const bool needs_jump = c.sy[b] - c.sy[a] > 0.3f || glm::distance(from, to) > c.sr[a] + c.sr[b] - 0.3f;
  for (int step = 0; step < 120 * 6; ++step) {
    const float left = glm::dot(to - p, dir);
    const bool moving = air ? left > 0.05f : glm::distance(p, to) > c.sr[b] * 0.3f;
    if (moving) p += dir * (air ? std::max(speed, 1.4f) : speed) * dt;
    if (!air && needs_jump && !jumped && !crouch && glm::dot(p - from, dir) >= c.sr[a] * 0.85f) crouch = true;
    if (crouch && (crouch_t += dt) >= 0.12f) {
      crouch = false;
      jumped = air = true;
      vy = 5.0f;
    }
    const float stand = c.stand_height(p.x, p.y, y);
    if (air) {
      vy -= g * dt;
      y += vy * dt;
      if (y <= stand) {
        y = stand;
        air = false;
        vy = 0;
      }
    } else if (y - stand > 0.45f) {
      air = true;
      vy = 0;
    } else {
      y = stand;
    }
    if (y < c.drop_at(p.x, p.y) + 0.05f) return false;
    if (!air && (jumped || !needs_jump) && !moving) break;
  }
  return !air && c.stone_under(p.x, p.y, y) == b;
}

TEST(CourseFile, TheShippedCourseHasTheCraterShapeAndAWinnableRouteOnEveryLevel) {
  const auto path = std::filesystem::path(std::getenv("QV_BUILD_DIR")) / "studio/pack" / COURSE_PATH;
  auto text = qv::io::read_file(path);
  ASSERT_TRUE(text) << path;
  auto data = parse_course(*text);
  ASSERT_TRUE(data) << data.error().message;
  ASSERT_EQ(data->levels.size(), 3u);
  for (std::size_t li = 0; li < data->levels.size(); ++li) {
    SCOPED_TRACE(testing::Message() << "level " << li);
    const CourseLevel& level = data->levels[li];
    int checkpoints = 0, ledges = 0, exits = 0;
    for (const CourseStone& s : level.stones) {
      checkpoints += s.kind == "checkpoint";
      ledges += s.kind == "ledge";
      exits += s.kind == "exit";
    }
    EXPECT_EQ(checkpoints, 1);
    EXPECT_EQ(ledges, 21);
    EXPECT_EQ(exits, 8);
    ASSERT_TRUE(level.hazard);
    ASSERT_GE(level.crater_entry, 0);
    EXPECT_EQ(level.stones.back().kind, "exit");
    EXPECT_EQ(level.stones[0].kind, "path");
    for (const CourseStone& s : level.stones) {
      if (s.kind == "exit") {
        EXPECT_GT(s.y - level.stones[level.crater_entry].y, 19.0f);
      }
    }

    Course c;
    c.build(level, data->lava_y);
    ASSERT_TRUE(c.hazard && c.crater_place);
    const CourseStone& entry = level.stones[level.crater_entry];
    EXPECT_FLOAT_EQ(c.cover_target(level.crater_entry), entry.y - 0.15f) << "the course ahead lies higher";
    // Every stone lies within a jump of the one before it; the easy level even at a walk.
    const float run = 3.6f * level.speed_k, walk = 1.98f * level.speed_k;
    for (int i = 0; i + 1 < c.stone_count(); ++i) {
      SCOPED_TRACE(testing::Message() << "stone " << i << " (" << c.kinds[i] << ") to " << i + 1 << " ("
                                      << c.kinds[i + 1] << ")");
      EXPECT_TRUE(jump_lands(c, level, i, i + 1, run));
      if (li == 0) {
        EXPECT_TRUE(jump_lands(c, level, i, i + 1, walk));
      }
    }
    // The way in keeps clear of the volcano's flank (whose foot lies 36 m out): a stone nearer the crater's
    // axis than that stands in the canyon that runs from the gate along the crater's +x axis.
    for (int i = 0; i < level.crater_entry; ++i) {
      const CraterPlace& at = *c.crater_place;
      const float dx = c.sx[i] - at.cx, dz = c.sz[i] - at.cz;
      const float local_x = dx * std::cos(at.rot) - dz * std::sin(at.rot);
      const float local_z = dx * std::sin(at.rot) + dz * std::cos(at.rot);
      if (std::hypot(dx, dz) < 36.0f + c.sr[i]) {
        EXPECT_TRUE(local_x > 0 && std::abs(local_z) + c.sr[i] < GATE_W / 2 + 0.2f) << "stone " << i;
      }
    }
    // And the crater's stones lie where the crater model shows them.
    const CraterPlan plan = crater_plan();
    int k = 0;
    for (const CourseStone& s : level.stones) {
      if (s.kind != "ledge") continue;
      const glm::vec3 want = c.crater_place->to_world(plan.ledges[k++].stand);
      EXPECT_NEAR(glm::distance(glm::vec3(s.x, s.y, s.z), want), 0, 0.002f);
    }
  }
}

}  // namespace
}  // namespace qavrin::lava

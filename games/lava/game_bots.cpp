// The bots of the lava game, the steering that also drives the player in the autotest and drive modes, and
// the autotest's and walktest's own steps.
#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include "games/lava/course_view.h"
#include "games/lava/game.h"

namespace qavrin::lava {
namespace {

float flat_len(glm::vec2 v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

// The flat vectors of this file hold the world x in x and the world z in y, so a ".y" on them is
// never a height.
glm::vec2 stone_xz(const Course& c, int i) {
  const auto s = static_cast<std::size_t>(i);
  return {c.sx[s], c.sz[s]};
}

glm::vec2 actor_xz(const Actor& a) {
  const glm::vec3 p = a.position();
  return {p.x, p.z};
}

}  // namespace

glm::vec2 Game::stick_toward(glm::vec2 d) {
  return {d.x, -d.y};
}

void Game::_make_bots(const CourseLevel& level) {
  CourseView* view = _view.get();
  qv::scene3d::Node3D* w = _world.get();
  if (!view || !w) return;
  for (int k = 0; k < bots_n; ++k) {
    Actor* a = w->add_child(_make_actor(k % 2 == 0 ? "bot1" : "bot2", level));
    a->enable_lod();
    a->teleport(ring_spot(*view, 0, static_cast<float>(k + 1) * 2.1f), 0.0f);
    BotRecord b;
    b.actor = a;
    b.cp = 0;
    bots.push_back(b);
  }
}

// Reads the actor but doesn't move it; what it changes is the record, and the random sequence on a
// jump. The cases are: on the ground and still travelling, arrived, and in the air. While not
// playing, the result stays neutral.
Steer Game::bot_steer(BotRecord& b, const Course& course, int index, bool playing) {
  Steer out;
  const Actor* a = b.actor.get();
  const int n = course.stone_count();
  if (!a || n == 0) return out;
  // Taken before the ground case can change b.last, and used in the air only, where b.last is
  // still the stone jumped from.
  const int next = std::min(n - 1, b.last + 1);
  const glm::vec2 here = actor_xz(*a);

  if (playing && !b.done && !a->air) {
    const glm::vec3 p = a->position();
    const int i = course.stone_under(p.x, p.z, p.y);
    if (i >= 0) {
      // A different stone, even an earlier one the bot dropped back to, needs a run-up of its own.
      // When no stone is found below, the record keeps the old one and steering goes on from
      // there.
      if (i != b.last) b.run = false;
      b.last = i;
      if (_is_checkpoint(i)) b.cp = i;
      if (_is_exit(i)) b.done = true;
    }
    // Worked out again because b.last may just have changed.
    const int nx = std::min(n - 1, b.last + 1);
    if (!b.done && b.last != n - 1) {
      const glm::vec2 F = stone_xz(course, b.last);
      const float r = course.sr[static_cast<std::size_t>(b.last)];
      const glm::vec2 T = stone_xz(course, nx);
      const glm::vec2 d = T - F;
      // The lower bound keeps the division below defined when two centres coincide.
      const float L = std::max(flat_len(d), 0.0001f);
      const glm::vec2 u = d / L;
      const float edge = r - 0.45f;
      const float along = glm::dot(here - F, u);
      // The run-up starts near the rim facing away from the next stone and ends at the take-off
      // line. With r = 2, it runs from 1.45 behind the centre to 1.55 past it.
      const glm::vec2 S = F - u * (r - 0.55f);
      // The free distance between the two rims, negative when the stones overlap. With centres 3.1
      // apart and radii 1.5 and 1.4 it is 0.2, which is walked over if the tops are also less than
      // 0.35 apart in height.
      const float rim_gap = L - r - course.sr[static_cast<std::size_t>(nx)];
      const float top_diff =
          std::abs(course.sy[static_cast<std::size_t>(nx)] - course.sy[static_cast<std::size_t>(b.last)]);
      if (rim_gap < 0.25f && top_diff < 0.35f) {
        out.stick = stick_toward(u * 0.9f);
        out.heading = std::atan2(u.x, u.y);
      } else if (!b.run) {
        const glm::vec2 to_s = S - here;
        const float ds = flat_len(to_s);
        if (ds > 0.25f) {
          out.stick = stick_toward(to_s / ds * 0.5f);
        } else {
          // The stick stays at zero for this step and the run begins on the next. Without the
          // flag, the bot would turn back to the spot as soon as it had left it.
          b.run = true;
        }
      } else if (along < edge) {
        out.stick = stick_toward(u * 0.95f);
        out.heading = std::atan2(u.x, u.y);
      } else {
        // The jump's aim strays by at most 0.06 rad either way.
        const double q = next_random();
        const float aim = std::atan2(d.x, d.y) + static_cast<float>((q - 0.5) * 0.12);
        // Headings are measured from +z towards +x, hence the sine for x and the cosine for z.
        out.stick = stick_toward({std::sin(aim), std::cos(aim)});
        out.jump = true;
      }
    }
  } else if (playing && b.done && !a->air) {
    // The waiting spot is renewed every 0.7 s of game time. With several exits the bot stays where
    // it is; with one, the index spreads the arrivals around it at 0.6 of its radius, index 0 at
    // 3.4 rad and index 1 at 5.0.
    if (b.spot_t <= t) {
      b.spot_t = t + 0.7;
      const int exits = static_cast<int>(std::count(_kinds.begin(), _kinds.end(), "exit"));
      if (exits > 1) {
        b.spot = here;
      } else {
        const int g = std::clamp(goal, 0, n - 1);
        const glm::vec2 G = stone_xz(course, g);
        const float R = course.sr[static_cast<std::size_t>(g)];
        const float ang = 3.4f + static_cast<float>(index) * 1.6f;
        b.spot = {G.x + std::cos(ang) * R * 0.6f, G.y + std::sin(ang) * R * 0.6f};
      }
    }
    const glm::vec2 to = b.spot - here;
    const float d = flat_len(to);
    if (d > 0.25f) out.stick = stick_toward(to / d * 0.5f);
  } else if (playing && !b.done && a->air) {
    // In flight the full stick points at the centre of the next stone, which also corrects the
    // strayed aim of the jump.
    const glm::vec2 to = stone_xz(course, next) - here;
    const float d = flat_len(to);
    if (d > 0.0001f) out.stick = stick_toward(to / d);
  }
  return out;
}

// Steering uses the position before the step, the fall test the one after it.
void Game::_bot_step(BotRecord& b, float step, int index) {
  Actor* a = b.actor.get();
  CourseView* view = _view.get();
  if (!a || !view || view->stone_count() == 0) return;
  const Steer s = bot_steer(b, *view, index, _state == "play");
  if (s.heading) a->heading = *s.heading;
  if (s.jump) a->jump();
  a->step(step, s.stick, 0.0f, t);

  const glm::vec3 p = a->position();
  if (p.y < view->drop_at(p.x, p.z) + 0.05f) {
    b.falls += 1;
    view->splash_at(p.x, p.z);
    _fall_reset_hazard();
    // The record must follow the teleport: b.last makes steering resume from the respawn stone,
    // and clearing b.run makes it take a new run-up there.
    b.last = view->respawn_stone(b.cp.value_or(0));
    b.run = false;
    const auto si = static_cast<std::size_t>(std::clamp(b.last, 0, view->stone_count() - 1));
    a->teleport({view->sx[si], view->sy[si], view->sz[si]}, 0.0f);
  }
}

// ---- autotest -------------------------------------------------------------------------------------------

void Game::_auto_trace(float step) {
  _auto_clock += step;
  // Prints about once per second of game time: at 1.02 the line is printed and _auto_secs becomes
  // 1, so the next is due at 2.
  if (_auto_clock >= _auto_secs + 1) {
    _auto_secs = static_cast<int>(_auto_clock);
    std::string tail;
    for (const BotRecord& b : bots)
      tail += fmt::format(" bot(last={} done={} falls={})", b.last, b.done ? "true" : "false", b.falls);
    const glm::vec3 p = _hero.get() ? _hero->position() : glm::vec3(0);
    const std::string line =
        fmt::format("[auto] t={:.0f} pos=({:.1f},{:.2f},{:.1f}) stone={} falls={}{}", _auto_clock, p.x, p.y,
                    p.z, _auto_b ? _auto_b->last : 0, falls, tail);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  if (_auto_clock > AUTOTEST_LIMIT_S) _end_run("AUTOTEST FAIL: לא הגיע לסוף תוך 120 שניות", 1);
}

// ---- walktest -------------------------------------------------------------------------------------------

qv::Result<Game::WalkPlan> Game::walk_plan(const Course& course, bool has_hazard) {
  // Only the first checkpoint counts as the crater entry. With ci = 3, the smallest that passes,
  // the start is 0, the path is 1, 2, 3, 4 and the course needs at least five stones.
  int ci = -1;
  for (int i = 0; i < course.stone_count(); ++i) {
    if (course.kinds[static_cast<std::size_t>(i)] == "checkpoint") {
      ci = i;
      break;
    }
  }
  if (ci < 0 || !has_hazard) return qv::fail("אין לוע או לבה עולה במסלול");
  // The walk starts three stones before the crater entry and ends on the first ledge after it.
  if (ci - 3 < 0 || ci + 1 >= course.stone_count())
    return qv::fail(fmt::format("הלוע באבן {}: אין בשלב שלוש אבנים לפניו ומדף אחריו", ci));
  WalkPlan plan;
  plan.ci = ci;
  plan.start = ci - 3;
  plan.path = {ci - 2, ci - 1, ci, ci + 1};
  return plan;
}

void Game::_walktest_step(float step) {
  CourseView* view = _view.get();
  Actor* hero = _hero.get();
  if (!view || !hero) return;
  if (!_walk_started) {
    _walk_started = true;
    auto plan = walk_plan(*view, view->hazard.has_value());
    if (!plan) {
      _end_run("WALKTEST FAIL: " + plan.error().message, 1);
      return;
    }
    _walk = *plan;
    _walk_index = 0;
    // The hazard has a value here, since walk_plan fails without one.
    Hazard& hz = *view->hazard;
    if (_opts.gap < RunOptions::GAP_KEEP) hz.gap = static_cast<float>(_opts.gap);
    hz.rate = 1.0f;
    hz.pause_all = false;
    hz.active = true;
    const int last = view->stone_count() - 1;
    for (std::size_t k = 0; k < bots.size(); ++k) {
      Actor* a = bots[k].actor.get();
      if (!a) continue;
      // Bots are placed well beyond the end of the path at ci + 1, one stone apart but no further
      // than the last: with ci = 3 and 12 stones, on 9, 10 and 11.
      const int s = std::min(_walk.ci + 6 + static_cast<int>(k), last);
      const auto si = static_cast<std::size_t>(s);
      a->teleport({view->sx[si], view->sy[si], view->sz[si]}, 0.0f);
      bots[k].last = s;
    }
    const auto st = static_cast<std::size_t>(_walk.start);
    hero->teleport({view->sx[st], view->sy[st], view->sz[st]}, 0.0f);
    _walk_current = _walk.start;
    falls = 0;
  }

  const int target = _walk.path[static_cast<std::size_t>(_walk_index)];
  const auto ti = static_cast<std::size_t>(target);
  const glm::vec3 p = hero->position();
  const glm::vec2 to{view->sx[ti] - p.x, view->sz[ti] - p.z};
  const float d = std::max(flat_len(to), 0.0001f);
  // Arrival needs all three: near the centre, level with the top and on the ground, so flying over
  // the stone doesn't count.
  if (d < 0.8f * view->sr[ti] && std::abs(p.y - view->sy[ti]) < 0.3f && !hero->air) {
    _walk_current = target;
    ++_walk_index;
    if (_walk_index >= static_cast<int>(_walk.path.size())) {
      _end_run(fmt::format("WALKTEST PASS שלב={} הלבה {:.2f} נפילות {}", level_name(level_idx),
                           view->hazard ? view->hazard->level : view->base_y, falls),
               0);
      return;
    }
  } else {
    const auto ci = static_cast<std::size_t>(_walk_current);
    const float from_current = flat_len({p.x - view->sx[ci], p.z - view->sz[ci]});
    // There is no run-up here, unlike in bot_steer: the hero jumps once it is within 0.35 of the
    // current stone's rim or past it.
    if (!hero->air && from_current > view->sr[ci] - 0.35f) hero->jump();
  }
  hero->step(step, stick_toward(to / d), 0.0f, t);
  hero->heading = std::atan2(to.x, to.y);

  _walk_clock += step;
  if (_walk_clock > WALKTEST_LIMIT_S)
    _end_run(fmt::format("WALKTEST FAIL: לא הגיע למדף הראשון תוך 60 שניות (יעד {} מתוך {})", _walk_index,
                         WALK_PATH_N),
             1);
}

}  // namespace qavrin::lava

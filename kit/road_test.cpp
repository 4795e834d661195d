/*
 * Checks how path stones are grouped into runs and how evenly points are spread along them.
 * Grouping is compared with literal index lists, and the body test is asked about every stone and
 * one index past either end. For sampling, one helper turns a polyline into a single run and
 * another recovers each sample's distance along it, so the expected values are plain metres. The
 * last test covers tangents where a span has no planar direction.
 */
#include "kit/road.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>

namespace qavrin {
namespace {

using Road::Kinds;

TEST(Road, FindsRunsAndTheirBodies) {
  struct Case {
    const char* what;
    Kinds kinds, segs;
    std::vector<std::vector<int>> runs;
    std::vector<int> bodies;
  };
  const Case cases[] = {
      {"a lone path stone between others", {"", "path", ""}, {"", "a", ""}, {{1}}, {}},
      {"a run of three, then a run of another seg",
       {"", "", "", "", "", "path", "path", "path", "path"},
       {"", "", "", "", "", "a", "a", "a", "b"},
       {{5, 6, 7}, {8}},
       {5, 6}},
      {"one seg twice, split by a plain stone",
       {"path", "path", "", "path", "path"},
       {"s", "s", "", "s", "s"},
       {{0, 1}, {3, 4}},
       {0, 3}},
      {"no path stones", {"", "checkpoint", "ledge", "exit"}, {"", "", "", ""}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Road::runs(k.kinds, k.segs), k.runs);
    std::vector<int> bodies;
    // Starts at -1 and ends at the size itself, so is_body must also answer false for indices
    // outside the arrays.
    for (int i = -1; i <= static_cast<int>(k.kinds.size()); ++i)
      if (Road::is_body(k.kinds, k.segs, i)) bodies.push_back(i);
    EXPECT_EQ(bodies, k.bodies);
  }
}

// Samples along one run through the given stone centres.
std::vector<Road::Sample> sample_run(const std::vector<glm::vec3>& pts, float step) {
  Road::Floats x, y, z;
  Kinds kinds, segs;
  for (glm::vec3 p : pts) {
    x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
    kinds.push_back("path"), segs.push_back("r");
  }
  return Road::sample(x, y, z, kinds, segs, step);
}

// The distance along the polyline of each sample, found by walking the spans.
std::vector<float> along(const std::vector<glm::vec3>& pts, const std::vector<Road::Sample>& samples) {
  std::vector<float> out;
  for (const Road::Sample& s : samples) {
    // Stays -1 when the sample lies on no span, which then fails the comparison with the expected
    // distance.
    float base = 0, best = -1;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const float len = glm::distance(pts[k], pts[k + 1]);
      const float d = glm::distance(pts[k], s.p);
      // A point is on a span when its distances to the two ends add up to the span's length. On
      // (0,0,0), (0,0,4), (3,0,4) the sample (1,0,4) misses the first span, then fits the second
      // as 1 + 2 = 3 and gives 4 + 1 = 5.
      if (best < 0 && len > 0 && std::abs(d + glm::distance(s.p, pts[k + 1]) - len) < 1e-4f) best = base + d;
      base += len;
    }
    out.push_back(best);
  }
  return out;
}

TEST(Road, SamplesEvenlyAcrossTheJointsOfARun) {
  struct Case {
    const char* what;
    std::vector<glm::vec3> pts;
    float step;
    std::vector<float> at;  // metres along the run
  };
  // In the second case the spans are 0.5, 0.4, 0.3 and 2.3. The carry after the first is 0.5,
  // which passes over the second and leaves 0.1, so the next sample falls at 0.9 + 0.1 = 1.
  const Case cases[] = {
      {"10.5 m in three spans, every metre",
       {{0, 0, 0}, {0, 0, 4}, {3, 0, 4}, {3, 0, 7.5f}},
       1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"spans shorter than the step keep the carry",
       {{0, 0, 0}, {0, 0, 0.5f}, {0, 0, 0.9f}, {0, 0, 1.2f}, {0, 0, 3.5f}},
       1,
       {0, 1, 2, 3}},
      {"a span that holds no sample in its middle",
       {{0, 0, 0}, {0, 0, 1.5f}, {0, 0, 1.8f}, {0, 0, 4.3f}},
       1,
       {0, 1, 2, 3, 4}},
      {"coincident stones are skipped", {{0, 0, 0}, {0, 0, 0}, {0, 0, 2.5f}, {0, 0, 2.5f}}, 1, {0, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto samples = sample_run(k.pts, k.step);
    const auto at = along(k.pts, samples);
    // Stops the test on a wrong count, before the loop below indexes both lists.
    ASSERT_EQ(at.size(), k.at.size());
    for (std::size_t i = 0; i < at.size(); ++i)
      EXPECT_NEAR(at[i], k.at[i], 1e-4f) << "sample " << i;
    for (const Road::Sample& s : samples) {
      EXPECT_NEAR(glm::length(s.t), 1, 1e-5f);
      EXPECT_FLOAT_EQ(s.right.x, s.t.z);
      EXPECT_FLOAT_EQ(s.right.z, -s.t.x);
    }
  }
  EXPECT_TRUE(sample_run({{0, 0, 0}}, 1).empty()) << "a run of one stone";
  // A step of 0 would never advance along a span, so sample() has to return before its loop.
  EXPECT_TRUE(sample_run({{0, 0, 0}, {0, 0, 5}}, 0).empty()) << "a step of 0";
}

TEST(Road, GivesNoNaNTangentForAStoneStraightAboveAnother) {
  // The middle span is vertical; its samples keep the tangent of the span before it.
  const auto samples = sample_run({{0, 0, 0}, {0, 0, 2}, {0, 1.5f, 2}, {2, 1.5f, 2}}, 0.5f);
  ASSERT_FALSE(samples.empty());
  for (const Road::Sample& s : samples) {
    ASSERT_TRUE(std::isfinite(s.t.x) && std::isfinite(s.t.z));
    EXPECT_NEAR(glm::length(s.t), 1, 1e-5f);
  }
  const glm::vec3 d = Road::planar_dir({1, 0, 1}, {1, 3, 1});
  EXPECT_EQ(d, glm::vec3(0, 0, 1));
}

}  // namespace
}  // namespace qavrin

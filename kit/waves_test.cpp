/*
 * Exercises the wave sum through its public calls: how a wave list is taken in, how the clock
 * wraps, and whether heights, slopes and the arrays for the sea shader agree with each other.
 * Expected values come from closed formulas, finite differences of height() or fixed figures of
 * the default set. Cases with a single hand-made wave isolate one property, such as zero steepness
 * or a folding surface. Each test builds its own Waves, so none depends on another's wave list.
 */
#include "kit/waves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qavrin {
namespace {

TEST(Waves, DefaultsMakeWholeCyclesInTheLoop) {
  Waves waves;
  ASSERT_EQ(waves.waves().size(), 4u);
  const int cycles[] = {204, 247, 283, 317};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(waves.waves()[i].n, cycles[i]);
    EXPECT_DOUBLE_EQ(waves.waves()[i].w, Waves::TWO_PI * cycles[i] / 600.0);
  }
  const Wave& longest = waves.waves()[0];
  // The deep-water period before rounding. It comes out slightly shorter than 600/204 s, so the
  // exact cycle count lay just above 204 and was rounded down, which lengthens the period by less
  // than a millisecond.
  double unrounded = Waves::TWO_PI / std::sqrt(9.81 * longest.k);
  EXPECT_DOUBLE_EQ(Waves::TWO_PI / longest.w, 600.0 / 204);
  EXPECT_GT(600.0 / 204 - unrounded, 0.0);
  EXPECT_LT(600.0 / 204 - unrounded, 1e-3);
  EXPECT_NEAR(waves.amp_sum(), 0.15, 1e-12);
  EXPECT_NEAR(waves.steep_sum(), 0.256, 0.001);
}

TEST(Waves, ClockWrapsEveryTenMinutes) {
  EXPECT_EQ(Waves::clock(600), 0);
  EXPECT_EQ(Waves::clock(-1), 599);
  EXPECT_EQ(Waves::clock(1234.5), 34.5);
  // Adding 600 to so small a negative remainder rounds to exactly 600.0 in double, which lies
  // outside the half-open range, so clock() has to handle that case.
  EXPECT_LT(Waves::clock(-1e-14), 600.0);
  // Hours into a session, the double clock still resolves a frame.
  EXPECT_NEAR(Waves::clock(36000.0 + 1.0 / 60), 1.0 / 60, 1e-9);
}

TEST(Waves, SetWavesNormalisesAndRestoresDefaults) {
  Waves waves;
  // The direction (3, 4) has length 5, so it must come back as (0.6, 0.8).
  qv::Json list =
      qv::Json::array({{{"dx", 3}, {"dz", 4}, {"lambda", 10}, {"a", 0.05}, {"q", 1}, {"p", 0.5}}});
  qv::Json copy = list;
  waves.set_waves(list);
  EXPECT_EQ(list, copy) << "the list handed in is not changed";
  ASSERT_EQ(waves.waves().size(), 1u);
  EXPECT_DOUBLE_EQ(waves.waves()[0].dx, 0.6);
  EXPECT_DOUBLE_EQ(waves.waves()[0].dz, 0.8);
  EXPECT_DOUBLE_EQ(waves.amp_sum(), 0.05);
  waves.set_waves(qv::Json::array());
  EXPECT_EQ(waves.waves().size(), 4u);
  waves.set_waves(nullptr);
  EXPECT_EQ(waves.waves().size(), 4u);
}

TEST(Waves, HeightRepeatsAfterTheLoop) {
  Waves waves;
  // The times include one just before the wrap and one several loops on: 5000.1 s is 200.1 s into
  // its loop.
  for (double t : {0.0, 3.7, 123.25, 599.9, 5000.1})
    for (double x : {-40.0, 0.0, 13.3})
      EXPECT_NEAR(waves.height(x, -x * 0.5 + 2, t), waves.height(x, -x * 0.5 + 2, t + 600), 1e-9)
          << t << " " << x;
}

TEST(Waves, OneWaveWithoutSteepnessIsASine) {
  Waves waves;
  waves.set_waves(
      qv::Json::array({{{"dx", 1}, {"dz", 0}, {"lambda", 8}, {"a", 0.07}, {"q", 0}, {"p", 0.3}}}));
  const Wave& w = waves.waves()[0];
  for (double t : {0.0, 1.5, 640.0}) {
    for (double x : {-3.0, 0.0, 2.2}) {
      // With q = 0 nothing moves sideways, so the particle above x is the one resting there and
      // the inversion adds no error. The z of 5 drops out because the wave travels along x.
      EXPECT_DOUBLE_EQ(waves.height(x, 5, t), 0.07 * std::sin(w.k * x - w.w * Waves::clock(t) + 0.3));
      EXPECT_EQ(waves.disp(x, 5, t).x, 0.0);
    }
  }
}

TEST(Waves, SlopeMatchesFiniteDifferencesOfHeight) {
  Waves waves;
  const double step = 1e-4;
  for (double t : {0.0, 17.3, 301.0}) {
    for (double x : {-12.0, -0.4, 7.9}) {
      double z = 3.1 - 0.7 * x;
      WaterSample s = waves.water_at(x, z, t);
      double gx = (waves.height(x + step, z, t) - waves.height(x - step, z, t)) / (2 * step);
      double gz = (waves.height(x, z + step, t) - waves.height(x, z - step, t)) / (2 * step);
      // The fixed 2e-3 keeps the tolerance from shrinking to nothing where the slope itself is
      // near 0.
      EXPECT_NEAR(s.gx, gx, 0.01 * std::abs(gx) + 2e-3) << t << " " << x;
      EXPECT_NEAR(s.gz, gz, 0.01 * std::abs(gz) + 2e-3) << t << " " << x;
      EXPECT_DOUBLE_EQ(s.h, waves.height(x, z, t));
    }
  }
}

TEST(Waves, SlopeStaysFiniteWhereTheSurfaceFolds) {
  // q * k * a well above 1: the motion folds over and the Jacobian's determinant crosses 0.
  Waves waves;
  waves.set_waves(qv::Json::array({{{"dx", 1}, {"dz", 0}, {"lambda", 3}, {"a", 0.1}, {"q", 8}, {"p", 0}}}));
  const Wave& w = waves.waves()[0];
  // Here q*k*a is about 1.68, so the sine at the fold is about 0.6 and the fold lies about 0.31 m
  // from the origin.
  double sin_at_fold = 1.0 / (w.q * w.k * w.a);
  double fold = (std::asin(sin_at_fold) - w.p) / w.k;  // where det is exactly 0 at t = 0
  for (double x0 : {fold, fold - 1e-9, fold + 1e-9}) {
    glm::dvec2 g = waves.slope(x0, 0, 0);
    EXPECT_TRUE(std::isfinite(g.x)) << x0;
    // The bound is the steepest slope a*k divided by a determinant of 1e-3, about 209 here; the
    // last factor leaves room for rounding.
    EXPECT_LE(std::abs(g.x), w.a * w.k / 1e-3 * 1.0001) << x0;
  }
}

TEST(Waves, ShaderArraysHaveSixEntries) {
  Waves waves;
  auto a = waves.uniform_a();
  auto b = waves.uniform_b();
  EXPECT_FLOAT_EQ(a[0].x, 0.8f);
  EXPECT_FLOAT_EQ(a[1].z, static_cast<float>(Waves::TWO_PI / 9.2));
  EXPECT_FLOAT_EQ(a[3].w, static_cast<float>(Waves::TWO_PI * 317 / 600));
  EXPECT_FLOAT_EQ(b[2].x, 0.03f);
  EXPECT_FLOAT_EQ(b[3].z, 4.4f);
  // The four default waves fill entries 0 to 3. The rest must be zero so that their amplitude adds
  // nothing to a sum over all six.
  for (int i : {4, 5}) {
    EXPECT_EQ(a[i], glm::vec4(0.0f));
    EXPECT_EQ(b[i], glm::vec4(0.0f));
  }
}

}  // namespace
}  // namespace qavrin
